#!/usr/bin/python3
"""xls-formulas.py PROBE CORPUS_DIR OUT_DIR [REF_DIR]: translates every .xls of
CORPUS_DIR with PROBE (bench/xls_to_xlsx_probe) into OUT_DIR and counts the
formula cells openpyxl reads from each package. With REF_DIR (.xlsx files of
the same names made by another program) its counts stand beside ours."""
import os, subprocess, sys, warnings
import openpyxl

warnings.simplefilter("ignore")

def count(path):
    try:
        wb = openpyxl.load_workbook(path)
    except Exception:
        return None
    n = 0
    for ws in wb.worksheets:
        for row in ws.iter_rows():
            for c in row:
                if c.data_type == "f":
                    n += 1
    return n

def main():
    probe, corpus, out = sys.argv[1:4]
    ref = sys.argv[4] if len(sys.argv) > 4 else None
    os.makedirs(out, exist_ok=True)
    tot_ours = tot_ref = 0
    for name in sorted(os.listdir(corpus)):
        if not name.lower().endswith(".xls"):
            continue
        target = os.path.join(out, name + "x")
        if not os.path.exists(target):
            try:
                subprocess.run([probe, os.path.join(corpus, name), target], capture_output=True, timeout=120)
            except subprocess.TimeoutExpired:
                pass
        ours = count(target) if os.path.exists(target) else None
        theirs = count(os.path.join(ref, name[:-4] + ".xlsx")) if ref else None
        tot_ours += ours or 0
        tot_ref += theirs or 0
        if ours or theirs:
            print(f"{name:50s} {ours} {theirs if ref else ''}")
    print(f"total formulas: ours {tot_ours}" + (f", reference {tot_ref}" if ref else ""))

main()
