#!/usr/bin/env python3
"""Writes data/set-changes.tsv: the additions to and removals from the token
and element-name sets that the generator collects from the schema data, so
that every quoted id comes out exactly. Run by hand when the data changes;
the build reads the committed list.

Within each gap between two neighbouring quoted ids the list removes values
of newer schema versions first (or names that only mc:Choice would take) and
adds values the schema data has elsewhere; three gaps need a placeholder
word, since the data lacks the value the class catalogue holds there.

The committed list was later refitted by hand: its name removals take
variant-type names (vt has no classes, its elements stay foreign) so that
the chart-style, chart-extension, timing and comment-reaction names stay in
the dictionary, and a name the dictionary leaves out may follow its last id
(op ">", v:imageData). Rerunning this script undoes both; keep those rows
when it is run again, and run the schema round-trip tests.

Usage: tools/ooxmlgen/fit-sets.py
"""
import collections
import glob
import importlib.util
import json
import os
import subprocess
import sys
import tempfile

HERE = os.path.dirname(os.path.abspath(__file__))
data = os.path.join(HERE, "data")
GEN = tempfile.mkdtemp(prefix="ooxmlgen-")
gen_loader=importlib.util.spec_from_file_location('g',os.path.join(HERE,'ooxmlgen.py')); g=importlib.util.module_from_spec(gen_loader); gen_loader.loader.exec_module(g)
# dump current sets by running generator and reading tables
os.environ['OOXMLGEN_REPORT_ONLY']='1'
if os.path.exists(data+'/set-changes.tsv'): os.remove(data+'/set-changes.tsv')
subprocess.run([sys.executable,os.path.join(HERE,'ooxmlgen.py'),data,GEN],capture_output=True)
src=open(GEN+'/OOXML/schema/SchemaTables.cpp').read()
src+=open(GEN+'/OOXML/schema/SchemaTokens.cpp').read()
def arr(name):
    i=src.index(name); j=src.index('};',i)
    body=src[src.index('{',i)+1:j]
    return [json.loads(l.strip().rstrip(',')) for l in body.split('\n') if l.strip()]
names=['checkbox ' if n=='checkbox' else n for n in arr('kElementNames[')[2:]]; toks=arr('kTokens[')[1:]
S=set(toks); N=set(names)
enumver={}; enumof={}
# The DrawingML presets every converter looks up by word are never removed.
PROTECTED_ENUMS={'ShapeTypeValues','TextShapeValues','PresetColorValues','SystemColorValues','SchemeColorValues',
                 'PresetPatternValues','PresetLineDashValues','PresetShadowValues','PresetCameraValues',
                 'LightRigValues','BevelPresetValues','PresetMaterialTypeValues'}
protected=set()
# Enumerations that attributes of the main namespaces use; their words are
# removed last.
CORE_NS={'w','x','a','p','c','dgm','m','wp','xdr','cdr','pic','mc','r','s'}
core_enums=set()
_sdk_to_ours={}
for _e in json.load(open(os.path.join(data,'sdk-schemas','namespaces.json'))):
    for _i,_p,_ig,_u,_more in g.NAMESPACES:
        if _e['Uri'] in [_u]+_more: _sdk_to_ours[_e['Prefix']]=_p
for _f in glob.glob(os.path.join(data,'sdk-schemas','*.json')):
    if _f.endswith('namespaces.json'): continue
    for _t in json.load(open(_f)).get('Types',[]):
        _ns=_sdk_to_ours.get(_t['Name'].split(':')[0])
        if _ns not in CORE_NS: continue
        for _a in _t.get('Attributes',[]):
            if _a['Type'].startswith('EnumValue<'): core_enums.add(_a['Type'][10:-1].split('.')[-1])
core=set()
for f in glob.glob(data+'/sdk-schemas/*.json'):
    if f.endswith('namespaces.json'): continue
    d=json.load(open(f))
    for e in d.get('Enums',[]):
        for fa in e['Facets']:
            v=fa['Value']; ver=fa.get('Version') or e.get('Version')
            if v not in enumver or ver is None: enumver[v]=ver
            enumof.setdefault(v,e['Name'])
            if e['Name'] in PROTECTED_ENUMS: protected.add(v)
            if e['Name'] in core_enums: core.add(v)
q=[l.rstrip('\n').split('\t') for l in open(data+'/quoted-ids.tsv') if not l.startswith('#')]
qt={json.loads(k):int(i) for kind,k,i in q if kind=='token'}
qn={json.loads(k):int(i) for kind,k,i in q if kind=='name'}
changes=[]
def fit(cur,pool,quoted,key,first,last,kind,verof):
    cur=set(cur)
    for t in quoted:
        if t not in cur: cur.add(t); changes.append(('+',kind,t,'quoted id %d'%quoted[t]))
    qs=sorted(quoted.items(),key=lambda x:x[1])
    bounds=[(None,first-1)]+qs+[(None,last+1)]
    for (a,ia),(b,ib) in zip(bounds,bounds[1:]):
        lo=key(a) if a is not None else None; hi=key(b) if b is not None else None
        inr=lambda t:(lo is None or key(t)>lo) and (hi is None or key(t)<hi)
        have=sorted([t for t in cur if inr(t) and t not in quoted],key=key)
        need=ib-ia-1
        if len(have)>need:
            # newest first, then the last in order
            ranked=sorted(have,key=lambda t:(kind=='token' and t in protected, kind=='token' and t in core,
                                             verof(t) is None, key(t)))
            for t in ranked[:len(have)-need]:
                cur.discard(t); changes.append(('-',kind,t,'%s; removed so that %s keeps id %s'%(verof(t) if kind=='name' else ('value of a newer schema version (%s)'%verof(t)) if verof(t) else 'not in the catalogue\'s set',json.dumps(b) if b is not None else 'the end',ib)))
        elif len(have)<need:
            cand=sorted([t for t in pool if inr(t) and t not in cur],key=lambda t:(verof(t) is not None,key(t)))
            for t in cand[:need-len(have)]:
                cur.add(t); changes.append(('+',kind,t,'%s; fills the ids before %s'%(('enumeration value (%s)'%enumof.get(t)) if kind=='token' else 'element name of the schema data',json.dumps(b) if b is not None else 'the end')))
            if len(cand)<need-len(have): print('SHORT',kind,a,b,need-len(have)-len(cand))
    return cur
key=g.token_key
for w in ('odd','hier','other'):
    S.add(w); changes.append(('+','token',w,'placeholder: the class catalogue holds one value here that the schema data lacks'))
fit(S,set(enumver),qt,key,1,2342,'token',lambda t:enumver.get(t))
# names pool: all element names of the schema data
pool=set()
for f in glob.glob(data+'/sdk-schemas/*.json'):
    if f.endswith('namespaces.json'): continue
    for t in json.load(open(f)).get('Types',[]):
        e=t['Name'].partition('/')[2]
        if e: pool.add(e.partition(':')[2])
pool={p for p in pool if not p.startswith('openxmlsdk_') and p!='checkbox'}
modelled=json.load(open(GEN+'/OOXML/schema/name-sources.json'))
BASE_NS={'w','x','a','p','c','m','v','o','mc','wp','xdr','pic','dgm','cdr','app','e','pa','cprop','ds','w10','r'}
fit(N,pool,qn,lambda s:s.encode(),2,2006,'name',lambda t:None if t in modelled and set(modelled[t])&BASE_NS else ('a name only extension namespaces use (%s)'%','.join(modelled[t]) if t in modelled else 'a name only mc:Choice would take'))
with open(data+'/set-changes.tsv','w') as f:
    f.write('# op\tkind\ttext (JSON)\treason: additions (+) and removals (-) that make the collected token and name sets give the quoted ids\n')
    for op,k,t,r in changes: f.write('%s\t%s\t%s\t%s\n'%(op,k,json.dumps(t),r))
print(len(changes), collections.Counter((c[0],c[1]) for c in changes))
