# Writes flat OpenDocument presentations with known slide texts.
import sys
HEAD = '''<?xml version="1.0" encoding="UTF-8"?>
<office:document xmlns:office="urn:oasis:names:tc:opendocument:xmlns:office:1.0"
 xmlns:draw="urn:oasis:names:tc:opendocument:xmlns:drawing:1.0"
 xmlns:text="urn:oasis:names:tc:opendocument:xmlns:text:1.0"
 xmlns:svg="urn:oasis:names:tc:opendocument:xmlns:svg-compatible:1.0"
 xmlns:presentation="urn:oasis:names:tc:opendocument:xmlns:presentation:1.0"
 xmlns:style="urn:oasis:names:tc:opendocument:xmlns:style:1.0"
 xmlns:fo="urn:oasis:names:tc:opendocument:xmlns:xsl-fo-compatible:1.0"
 office:version="1.2" office:mimetype="application/vnd.oasis.opendocument.presentation">
<office:master-styles><style:master-page style:name="Default"/></office:master-styles>
<office:body><office:presentation>
'''
TAIL = '</office:presentation></office:body></office:document>\n'
def slide(i, paras):
    out = ['<draw:page draw:name="p%d" draw:master-page-name="Default">' % i]
    out.append('<draw:frame svg:x="2cm" svg:y="2cm" svg:width="20cm" svg:height="10cm"><draw:text-box>')
    for p in paras:
        out.append('<text:p>%s</text:p>' % p)
    out.append('</draw:text-box></draw:frame></draw:page>')
    return ''.join(out)
decks = {
  'three_slides': [['Alpha heading', 'first body line'], ['Bravo heading', 'second body line'], ['Charlie heading']],
  'unicode_text': [['Grüße aus Köln', 'naïve café – €5'], ['Ελληνικά και русский']],
}
for name, slides in decks.items():
    with open(name + '.fodp', 'w', encoding='utf-8') as f:
        f.write(HEAD + ''.join(slide(i, s) for i, s in enumerate(slides)) + TAIL)
