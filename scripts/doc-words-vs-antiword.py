#!/usr/bin/python3
"""doc-words-vs-antiword.py CORPUS_DIR TEXT_DIR: for each .doc in CORPUS_DIR,
the share of antiword's words (as a multiset) found in TEXT_DIR/<name>.txt
(pdftotext of our PDF). Files antiword cannot read are listed as "-".
The last line counts the files at or above 0.95."""
import collections, os, re, subprocess, sys

def words(text):
    return collections.Counter(w.lower() for w in re.findall(r"\w+", text))

def main():
    corpus, texts = sys.argv[1], sys.argv[2]
    good = total = 0
    for name in sorted(os.listdir(corpus)):
        if not name.lower().endswith(".doc"):
            continue
        path = os.path.join(corpus, name)
        try:
            ref = subprocess.run(["antiword", "-w", "0", path], capture_output=True,
                                 timeout=60).stdout.decode("utf-8", "replace")
        except subprocess.TimeoutExpired:
            ref = ""
        ref_words = words(ref)
        if not ref_words:
            print(f"{name:50s} -")
            continue
        ours_path = os.path.join(texts, name + ".txt")
        ours = open(ours_path, encoding="utf-8", errors="replace").read() if os.path.exists(ours_path) else ""
        got = words(ours)
        n = sum(ref_words.values())
        hit = sum(min(c, got[w]) for w, c in ref_words.items())
        ratio = hit / n
        total += 1
        good += ratio >= 0.95
        print(f"{name:50s} {ratio:.3f} {hit}/{n}")
    print(f"at or above 0.95: {good} of {total}")

main()
