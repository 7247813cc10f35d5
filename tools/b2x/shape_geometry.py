#!/usr/bin/env python3
"""Prints the derived rows of office_b2x/Common/OfficeDrawing/Shapetypes/ShapeTypePresets.inc.

The geometry here is our own, in the VML vocabulary of the preset shape types
(21600 by 21600 units, @n for formula n, #n for adjust value n). The regular
seals follow one scheme (seal() below); the horizontal scroll and three of the
curved arrows are reflections of the vertical scroll and the curved right
arrow. Paste the output after the "Derived rows." marker.
"""
import math
import re

def seal(n, adj):
    m = n // 8
    f = ["sum 10800 0 #0"]
    C=[];S=[]
    for k in range(1, m+1):
        th = math.radians((2*k-1)*180.0/n)
        C.append(round(32768*math.cos(th))); S.append(round(32768*math.sin(th)))
        f.append("prod @0 %d 32768" % C[-1]); f.append("prod @0 %d 32768" % S[-1])
    for i in range(1, 2*m+1): f.append("sum @%d 10800 0" % i)
    for i in range(1, 2*m+1): f.append("sum 10800 0 @%d" % i)
    j = 6*m+1
    f.append("prod @0 23170 32768"); f.append("sum @%d 10800 0" % j); f.append("sum 10800 0 @%d" % j)
    # inner point for an angle phi (deg, y down positive = clockwise); choose formula refs
    def plus(i): return "@%d" % (i + 2*m)      # 10800 + @i
    def minus(i): return "@%d" % (i + 4*m)     # 10800 - @i
    def cs_index(phi):
        # returns (refx, refy) for inner radius at angle phi
        a = phi % 360
        quad = int(a // 90); r = a - 90*quad
        # r in (0,90): inner angle either theta_k or 90-theta_k or 45
        if abs(r-45) < 1e-6:
            cx = "@%d" % (j+1); cxm = "@%d" % (j+2)
            return {0:(cx,cx),1:(cxm,cx),2:(cxm,cxm),3:(cx,cxm)}[quad]
        for k in range(1, m+1):
            th = (2*k-1)*180.0/n
            ic, isn = 2*k-1, 2*k   # @ic = r cos th, @isn = r sin th
            if abs(r-th) < 1e-6: c, s = ic, isn
            elif abs(r-(90-th)) < 1e-6: c, s = isn, ic
            else: continue
            # point = (10800 + rcos(a), 10800 + rsin(a))
            # quad 0: cos+, sin+ ; 1: cos- (uses sin of r), etc.
            if quad == 0: return (plus(c), plus(s))
            if quad == 1: return (minus(s), plus(c))
            if quad == 2: return (minus(c), minus(s))
            if quad == 3: return (plus(s), minus(c))
        raise Exception((n,phi))
    pts = []
    for k in range(n):
        ao = -k*360.0/n
        x = math.floor(10800 + 10800*math.cos(math.radians(ao)) + 1e-9); y = math.floor(10800 + 10800*math.sin(math.radians(ao)) + 1e-9)
        pts.append("%d,%d" % (x, y))
        ai = ao - 180.0/n
        rx, ry = cs_index(ai)
        pts.append(rx + "," + ry)
    path = "m" + pts[0] + "l" + ",".join(pts[1:]) + "xe"
    tb = "@%d,@%d,@%d,@%d" % (j+2, j+2, j+1, j+1)
    return path, "|".join(f), adj, tb


ROWS = []
def H(position, xrange="", switch="", yrange="", polar="", radiusrange=""):
    return (position, xrange, switch, yrange, polar, radiusrange)
def row(code, path, formulas=(), adj="", sites="", angles="", tb="", limo="", conc=True, join="miter",
        handles=(), ctype="", lock="", ext=False, lst=False, tp=False, kern=False):
    ROWS.append(dict(code=code, path=path, formulas=list(formulas), adj=adj, sites=sites, angles=angles, tb=tb,
                     limo=limo, conc=conc, join=join, handles=list(handles), ctype=ctype, lock=lock, ext=ext,
                     lst=lst, tp=tp, kern=kern))
def F(s): return [x for x in s.split("|")] if s else []

RECT = "m,l,21600r21600,l21600,xe"
ELL8 = "10800,0;3163,3163;0,10800;3163,18437;10800,21600;18437,18437;21600,10800;18437,3163"
SIDES = "10800,0;0,10800;10800,21600;21600,10800"
A4 = "270,180,90,0"
CORNER10 = F("val #0|sum width 0 #0|sum height 0 #0|prod @0 2929 10000|sum width 0 @3|sum height 0 @3|val width|val height|prod width 1 2|prod height 1 2")
CIRCLE = "m10800,qx,10800,10800,21600,21600,10800,10800,xe"

# ---- basic geometric shapes
row(4, "m10800,l,10800,10800,21600,21600,10800xe", sites="Rectangle", tb="5400,5400,16200,16200")
row(5, "m@0,l,21600r21600,xe", F("val #0|prod #0 1 2|sum @1 10800 0"), "10800",
    "@0,0;@1,10800;0,21600;10800,21600;21600,21600;@2,10800",
    tb="0,10800,10800,18000;5400,10800,16200,18000;10800,10800,21600,18000;0,7200,7200,21600;7200,7200,14400,21600;14400,7200,21600,21600",
    handles=[H("#0,topLeft", "0,21600")])
row(6, "m,l,21600r21600,xe", sites="0,0;0,10800;0,21600;10800,21600;21600,21600;10800,10800", tb="1800,12600,12600,19800")
PAR = F("val #0|sum width 0 #0|prod #0 1 2|sum width 0 @2|mid #0 width|mid @1 0|prod height width #0|prod @6 1 2|sum height 0 @7|prod width 1 2|sum #0 0 @9|if @10 @8 0|if @10 @7 height")
row(7, "m@0,l,21600@1,21600,21600,xe", PAR, "5400", "@4,0;10800,@11;@3,10800;@5,21600;10800,@12;@2,10800",
    tb="1800,1800,19800,19800;8100,8100,13500,13500;10800,10800,10800,10800", handles=[H("#0,topLeft", "0,21600")])
row(8, "m,l@0,21600@1,21600,21600,xe", PAR, "5400", "@3,10800;10800,21600;@2,10800;10800,0",
    tb="1800,1800,19800,19800;4500,4500,17100,17100;7200,7200,14400,14400", handles=[H("#0,bottomRight", "0,10800")])
row(9, "m@0,l,10800@0,21600@1,21600,21600,10800@1,xe", CORNER10[:6], "5400", "Rectangle",
    tb="1800,1800,19800,19800;3600,3600,18000,18000;6300,6300,15300,15300", handles=[H("#0,topLeft", "0,10800")])
row(10, "m@0,l0@0,0@2@0,21600@1,21600,21600@2,21600@0@1,xe", CORNER10, "6326", "@8,0;0,@9;@8,@7;@6,@9",
    tb="0,0,21600,21600;2700,2700,18900,18900;5400,5400,16200,16200", limo="10800,10800",
    handles=[H("#0,topLeft", "0,10800", "true")])
row(11, "m@0,l@0@0,0@0,0@2@0@2@0,21600@1,21600@1@2,21600@2,21600@0@1@0@1,xe", CORNER10, "5400", "@8,0;0,@9;@8,@7;@6,@9",
    tb="0,0,21600,21600;5400,5400,16200,16200;10800,10800,10800,10800", limo="10800,10800",
    handles=[H("#0,topLeft", "0,10800", "true")])
row(21, "m@0,qy0@0l0@2qx@0,21600l@1,21600qy21600@2l21600@0qx@1,xe",
    [f + " " for f in F("val #0|sum width 0 #0|sum height 0 #0|prod @0 7071 10000|sum width 0 @3|sum height 0 @3|val width|val height|prod width 1 2")] + ["prod height 1 2"],
    "3600", "@8,0;0,@9;@8,@7;@6,@9", tb="@3,@3,@4,@5", limo="10800,10800", handles=[H("#0,topLeft", "0,10800", "true")])
row(22, "m10800,qx0@1l0@2qy10800,21600,21600@2l21600@1qy10800,xem0@1qy10800@0,21600@1nfe", F("val #0|prod #0 1 2|sum height 0 @1"),
    "5400", "10800,@0;10800,0;0,10800;10800,21600;21600,10800", "270,270,180,90,0", "0,@0,21600,@2", join="round",
    handles=[H("center,#0", "", "", "0,10800")])
row(23, "m,10800qy10800,,21600,10800,10800,21600,,10800xm@0,10800qy10800@2@1,10800,10800@0@0,10800xe", CORNER10[:6], "5400",
    ELL8, tb="3163,3163,18437,18437", conc=False, join="round", handles=[H("#0,center", "0,10800")])
row(56, "m10800,l,8259,4200,21600r13200,l21600,8259xe", sites="10800,0;0,8259;4200,21600;10800,21600;17400,21600;21600,8259",
    angles="270,180,90,90,90,0", tb="4200,5077,17400,21600")
# No smoking: a ring and a bar whose ends meet the inner circle of radius 10800 - #0.
row(57, "m10800,qx,10800,10800,21600,21600,10800,10800,xar@0@0@15@15@11@12@13@14xar@0@0@15@15@14@13@12@11xe",
    F("val #0|sum 10800 0 #0|prod #0 1 2|prod @1 @1 1|prod @2 @2 1|sum @3 0 @4|sqrt @5|sum @6 @2 0|sum @6 0 @2|prod @7 7071 10000|prod @8 7071 10000|sum 10800 @9 0|sum 10800 @10 0|sum 10800 0 @10|sum 10800 0 @9|sum 21600 0 #0"),
    "2700", ELL8, tb="3163,3163,18437,18437", conc=False, handles=[H("#0,center", "0,7200")])
row(65, "m,l,21600@0,21600,21600@0,21600,xem@0,21600nfl@3@5c@7@9@11@13,21600@0e",
    F("val #0|sum 21600 0 @0|prod @1 8481 32768|sum @2 @0 0|prod @1 1117 32768|sum @4 @0 0|prod @1 11764 32768|sum @6 @0 0|prod @1 6144 32768|sum @8 @0 0|prod @1 20480 32768|sum @10 @0 0|prod @1 6144 32768|sum @12 @0 0"),
    "18900", "Rectangle", tb="0,0,21600,@13", conc=False, handles=[H("#0,bottomRight", "10800,21600")])
row(75, "m@4@5l@4@11@9@11@9@5xe",
    F("if lineDrawn pixelLineWidth 0|sum @0 1 0|sum 0 0 @1|prod @2 1 2|prod @3 21600 pixelWidth|prod @3 21600 pixelHeight|sum @0 0 1|prod @6 1 2|prod @7 21600 pixelWidth|sum @8 21600 0|prod @7 21600 pixelHeight|sum @10 21600 0"),
    ctype="rect", lock="aspect")
row(84, RECT[:-1] + "m@0@0nfl@0@2@1@2@1@0xem,nfl@0@0em,21600nfl@0@2em21600,21600nfl@1@2em21600,nfl@1@0e",
    F("val #0|sum width 0 #0|sum height 0 #0|prod width 1 2|prod height 1 2|prod #0 1 2|prod #0 3 2|sum @1 @5 0|sum @2 @5 0"),
    "2700", "0,@4;@0,@4;@3,21600;@3,@2;21600,@4;@1,@4;@3,0;@3,@0", tb="@0,@0,@1,@2", limo="10800,10800",
    handles=[H("#0,topLeft", "0,10800", "true")])
# Block arc: the outer arc from the start angle to its mirror about the vertical axis (angles of
# "al" turn counter-clockwise on the page), back along the inner arc.
row(95, "al10800,10800,10800,10800@0@3ae10800,10800@4@4@2@5xe",
    F("val #0|val #1|sum 11796480 0 #0|sum @2 0 #0|sum 10800 0 #1|sum 0 0 @3|prod @4 1 2|sum 10800 0 @6|sum 10800 @6 0"),
    "11796480,5400", SIDES, tb="@7,0,@8,10800", conc=False, handles=[H("#0,@4", "", "true", "", "10800,10800", "0,10800")])
row(189, RECT[:-1] + "m@0@0nfl@0@2@1@2@1@0xem,nfl@0@0em,21600nfl@0@2em21600,21600nfl@1@2em21600,nfl@1@0e",
    F("val #0|sum width 0 #0|sum height 0 #0|prod width 1 2"), "1350,,,", "0,0;0,10800;10800,21600;21600,10800;10800,10800",
    handles=[H("#0,topLeft", "0,5400"), H("bottomRight,#0", "", "", "0,5400")])

# ---- arrows (block arrows leave concentric fill off)
AR7 = F("val #0|val #1|sum height 0 #1|sum 10800 0 #1|sum width 0 #0|prod @4 @3 10800|sum width 0 @5")
row(15, "m@0,l,,,21600@0,21600,21600,10800xe", F("val #0|prod #0 1 2"), "16200", "@1,0;0,10800;@1,21600;21600,10800", A4,
    "0,0,10800,21600;0,0,16200,21600;0,0,21600,21600", handles=[H("#0,topLeft", "0,21600")])
row(55, "m@0,l,0@1,10800,,21600@0,21600,21600,10800xe", F("val #0|sum 21600 0 @0|prod #0 1 2"), "16200",
    "@2,0;@1,10800;@2,21600;21600,10800", A4, "0,0,10800,21600;0,0,16200,21600;0,0,21600,21600", conc=False,
    handles=[H("#0,topLeft", "0,21600")])
row(66, "m@0,l@0@1,21600@1,21600@2@0@2@0,21600,,10800xe",
    F("val #0|val #1|sum height 0 #1|sum 10800 0 #1|sum width 0 #0|prod #0 @3 10800|sum width 0 @5"), "5400,5400",
    "@0,0;0,10800;@0,21600;21600,10800", A4, "@5,@1,21600,@2", conc=False, handles=[H("#0,#1", "0,21600", "", "0,10800")])
row(67, "m0@0l@1@0@1,0@2,0@2@0,21600@0,10800,21600xe", AR7, "16200,5400", "10800,0;0,@0;10800,21600;21600,@0", A4,
    "@1,0,@2,@6", conc=False, handles=[H("#1,#0", "0,10800", "", "0,21600")])
row(68, "m0@0l@1@0@1,21600@2,21600@2@0,21600@0,10800,xe", F("val #0|val #1|sum 21600 0 #1|prod #0 #1 10800|sum #0 0 @3"),
    "5400,5400", "10800,0;0,@0;10800,21600;21600,@0", A4, "@1,@4,@2,21600", conc=False,
    handles=[H("#1,#0", "0,10800", "", "0,21600")])
row(69, "m,10800l@0,21600@0@3@2@3@2,21600,21600,10800@2,0@2@1@0@1@0,xe",
    F("val #0|val #1|sum 21600 0 #0|sum 21600 0 #1|prod #0 #1 10800|sum #0 0 @4|sum 21600 0 @5"), "4320,5400",
    "@2,0;10800,@1;@0,0;0,10800;@0,21600;10800,@3;@2,21600;21600,10800", "270,270,270,180,90,90,90,0", "@5,@1,@6,@3",
    conc=False, handles=[H("#0,#1", "0,10800", "", "0,10800")])
row(70, "m10800,l21600@1@2@1@2@3,21600@3,10800,21600,0@3@0@3@0@1,0@1xe",
    F("val #0|val #1|sum 21600 0 #0|sum 21600 0 #1|prod #1 #0 10800|sum #1 0 @4|sum 21600 0 @5"), "5400,4320",
    "10800,0;0,@1;@0,10800;0,@3;10800,21600;21600,@3;@2,10800;21600,@1", "270,180,180,180,90,0,0,0", "@0,@5,@2,@6",
    conc=False, handles=[H("#0,#1", "0,10800", "", "0,10800")])
row(93, "m@0,l@0@1,3375@1,3375@2@0@2@0,21600,21600,10800xem1350@1l1350@2,2700@2,2700@1xem0@1l0@2,675@2,675@1xe", AR7,
    "16200,5400", "@0,0;0,10800;@0,21600;21600,10800", A4, "3375,@1,@6,@2", conc=False,
    handles=[H("#0,#1", "3375,21600", "", "0,10800")])
row(94, "m@0,l@0@1,0@1@5,10800,0@2@0@2@0,21600,21600,10800xe", AR7, "16200,5400", "@0,0;@5,10800;@0,21600;21600,10800", A4,
    "@5,@1,@6,@2", conc=False, handles=[H("#0,#1", "0,21600", "", "0,10800")])
# Bent arrow: a vertical shaft rising from the bottom left, rounded into a band that ends in a head pointing right.
row(91, "m,21600l,@5qy@3@1l@0@1@0,0,21600,6480@0,12960@0@2@7@2qx@3@8l@3,21600xe",
    F("val #0|val #1|sum 12960 0 #1|sum @2 0 #1|prod @3 1 2|sum #1 @3 0|prod @3 1 2|sum @3 @6 0|sum @2 @6 0"), "15100,2900",
    "@0,0;@4,21600;21600,6480;@0,12960", "270,90,0,90", "0,@1,@0,@2;0,@5,@3,21600", conc=False,
    handles=[H("#0,#1", "12427,21600", "", "0,6200")])
row(90, "m,@1l@0@1@0@2@8@2@6,0,21600@2@4@2@4,21600,,21600xe",
    F("val #0|val #1|val #2|sum 21600 0 #1|sum #0 @3 0|prod @3 1 2|sum #0 @5 0|prod @6 2 1|sum @7 0 21600|mid #1 21600"),
    "10800,16200,5400", "@6,0;@8,@2;0,@9;@6,21600;@4,@9;21600,@2", "270,180,180,90,0,0", "0,@1,@4,21600;@0,@2,@4,21600",
    conc=False, handles=[H("#0,#2", "0,21600", "", "0,@1"), H("topLeft,#1", "", "", "@2,21600")])
row(89, "m@3,l@1@2@0@2@0@0@2@0@2@1,0@3@2,21600@2@5@5@5@5@2,21600@2xe",
    F("val #0|val #1|val #2|mid #1 21600|prod @3 2 1|sum @4 0 #0"), "12960,8640,6180",
    "@3,0;@1,@2;0,@3;@2,21600;@2,@1;21600,@2;@5,@5;@0,@0", "270,180,180,90,270,0,0,180", "@2,@0,@5,@5;@0,@2,@5,@5",
    conc=False, handles=[H("#1,#2", "0,@0", "", "0,@0"), H("#0,topLeft", "@2,@3")])
row(182, "m10800,l@3@2@4@2@4@6@9@6@9@8,21600@5@9,21600@9@7@2@7@2,21600,0@5@2@8@2@6@1@6@1@2@0@2xe",
    F("val #0|val #1|val #2|sum 21600 0 #0|sum 21600 0 #1|sum #0 10800 0|sum #0 #1 0|sum 21600 #0 #1|prod #0 2 1|sum 21600 0 #2"),
    "6480,8640,4320", "10800,0;0,@5;10800,@7;21600,@5", A4, "@2,@6,@9,@7;@1,@2,@4,@7", conc=False,
    handles=[H("#0,#2", "@2,@1", "", "0,@0"), H("#1,topLeft", "@0,10800")])
row(76, "m10800,l@3@2@4@2@4@1@5@1@5@0,21600,10800@5@3@5@4@4@4@4@5@3@5,10800,21600@0@5@1@5@1@4@2@4@2@3,,10800@2@0@2@1@1@1@1@2@0@2xe",
    F("val #0|val #1|val #2|sum 21600 0 #0|sum 21600 0 #1|sum 21600 0 #2"), "6480,8640,4320", "Rectangle",
    tb="@2,@1,@5,@4;@1,@2,@4,@5", conc=False, handles=[H("#0,#2", "@2,@1", "", "0,@0"), H("#1,topLeft", "@0,10800")])
# Curved right arrow, and the other three curved arrows drawn from it (see Transformed below).
CURVED_RIGHT = dict(
    path="ar,0@23@3@22,,0@4,0@15@23@1,0@7@2@13l@2@14@22@8@2@12wa,0@23@3@2@11@26@17,0@15@23@1@26@17@22@15xear,0@23@3,0@4@26@17nfe",
    formulas=F("val #0|val #1|val #2|sum #0 width #1|prod @3 1 2|sum #1 #1 width|sum @5 #1 #0|prod @6 1 2|mid width #0|sum height 0 #2|ellipse @9 height @4|sum @4 @10 0|sum @11 #1 width|sum @7 @10 0|sum @12 width #0|sum @5 0 #0|prod @15 1 2|mid @4 @7|sum #0 #1 width|prod @18 1 2|sum @17 0 @19|val width|val height|prod height 2 1|sum @17 0 @4|ellipse @24 @4 height|sum height 0 @25|sum @8 128 0|prod @5 1 2|sum @5 0 128|sum #0 @17 @12|ellipse @20 @4 height|sum width 0 #0|prod @32 1 2|prod height height 1|prod @9 @9 1|sum @34 0 @35|sqrt @36|sum @37 height 0|prod width height @38|sum @39 64 0|prod #0 1 2|ellipse @33 @41 height|sum height 0 @42|sum @43 64 0|prod @4 1 2|sum #1 0 @45|prod height 4390 32768|prod height 28378 32768"),
    adj="12960,19440,14400", sites="0,@17;@2,@14;@22,@8;@2,@12;@22,@16", angles="180,90,0,0,0", tb="@47,@45,@48,@46",
    handles=[H("bottomRight,#0", "", "", "@40,@29"), H("bottomRight,#1", "", "", "@27,@21"), H("#2,bottomRight", "@44,@22")])
row(102, CURVED_RIGHT["path"], CURVED_RIGHT["formulas"], CURVED_RIGHT["adj"], CURVED_RIGHT["sites"], CURVED_RIGHT["angles"],
    CURVED_RIGHT["tb"], conc=False, handles=CURVED_RIGHT["handles"])
row(99, "al10800,10800@8@8@4@6,10800,10800,10800,10800@9@7l@30@31@17@18@24@25@15@16@32@33xe",
    ["val #1", "val #0", "sum #1 0 #0", "val 10800", "sum 0 0 #1", "sumangle @2 360 0", "if @2 @2 @5", "sum 0 0 @6",
     "val #2", "sum 0 0 #0", "sum #2 0 2700", "cos @10 #1 ", "sin @10 #1 ", "cos 13500 #1", "sin 13500 #1 ",
     "sum @11 10800 0", "sum @12 10800 0 ", "sum @13 10800 0 ", "sum @14 10800 0 ", "prod #2 1 2 ",
     "sum @19 5400 0", "cos @20 #1", "sin @20 #1", "sum @21 10800 0 ", "sum @12 @23 @22",
     "sum @22 @23 @11", "cos 10800 #1", "sin 10800 #1", "cos #2 #1 ", "sin #2 #1 ",
     "sum @26 10800 0", "sum @27 10800 0", "sum @28 10800 0", "sum @29 10800 0", "sum @19 5400 0 ",
     "cos @34 #0 ", "sin @34 #0 ", "mid #0 #1 ", "sumangle @37 180 0 ", "if @2 @37 @38",
     "cos 10800 @39 ", "sin 10800 @39 ", "cos #2 @39 ", "sin #2 @39 ", "sum @40 10800 0",
     "sum @41 10800 0 ", "sum @42 10800 0 ", "sum @43 10800 0 ", "sum @35 10800 0 ", "sum @36 10800 0"],
    "-11796480,,5400", "@44,@45;@48,@49;@46,@47;@17,@18;@24,@25;@15,@16", tb="3163,3163,18437,18437", conc=False,
    handles=[H("@3,#0", polar="10800,10800"), H("#2,#1", polar="10800,10800", radiusrange="0,10800")])

# ---- balloon and arrow callouts
WEDGE = F("sum 10800 0 #0|sum 10800 0 #1|sum #0 0 #1|sum @0 @1 0|sum 21600 0 #0|sum 21600 0 #1|if @0 3600 12600|if @0 9000 18000|if @1 3600 12600|if @1 9000 18000|if @2 0 #0|if @3 @10 0|if #0 0 @11|if @2 @6 #0|if @3 @6 @13|if @5 @6 @14|if @2 #0 21600|if @3 21600 @16|if @4 21600 @17|if @2 #0 @6|if @3 @19 @6|if #1 @6 @20|if @2 @8 #1|if @3 @22 @8|if #0 @8 @23|if @2 21600 #1|if @3 21600 @25|if @5 21600 @26|if @2 #1 @8|if @3 @8 @28|if @4 @8 @29|if @2 #1 0|if @3 @31 0|if #1 0 @32|val #0|val #1")
row(61, "m,l0@8@12@24,0@9,,21600@6,21600@15@27@7,21600,21600,21600,21600@9@18@30,21600@8,21600,0@7,0@21@33@6,xe", WEDGE,
    "1350,25920", SIDES + ";@34,@35", conc=False, handles=[H("#0,#1")])
row(62, "m3600,qx,3600l0@8@12@24,0@9,,18000qy3600,21600l@6,21600@15@27@7,21600,18000,21600qx21600,18000l21600@9@18@30,21600@8,21600,3600qy18000,l@7,0@21@33@6,xe",
    WEDGE, "1350,25920", SIDES + ";@34,@35", tb="791,791,20809,20809", conc=False, handles=[H("#0,#1")])
row(63, "wr,,21600,21600@15@16@17@18l@21@22xe",
    F("val #0|val #1|sum 10800 0 #0|sum 10800 0 #1|atan2 @2 @3|sumangle @4 11 0|sumangle @4 0 11|cos 10800 @4|sin 10800 @4|cos 10800 @5|sin 10800 @5|cos 10800 @6|sin 10800 @6|sum 10800 0 @7|sum 10800 0 @8|sum 10800 0 @9|sum 10800 0 @10|sum 10800 0 @11|sum 10800 0 @12|mod @2 @3 0|sum @19 0 10800|if @20 #0 @13|if @20 #1 @14"),
    "1350,25920", ELL8 + ";@21,@22", tb="3163,3163,18437,18437", conc=False, handles=[H("#0,#1")])
ARC4 = F("val #0|val #1|val #2|val #3|sum 21600 0 #1|sum 21600 0 #3")
row(79, "m0@0l@3@0@3@2@1@2,10800,0@4@2@5@2@5@0,21600@0,21600,21600,,21600xe", ARC4 + ["sum #0 21600 0", "prod @6 1 2"],
    "7200,5400,3600,8100", "10800,0;0,@7;10800,21600;21600,@7", A4, "0,@0,21600,21600", conc=False,
    handles=[H("topLeft,#0", "", "", "@2,21600"), H("#1,topLeft", "0,@3"), H("#3,#2", "@1,10800", "", "0,@0")])
row(77, "m@0,l@0@3@2@3@2@1,,10800@2@4@2@5@0@5@0,21600,21600,21600,21600,xe", ARC4 + ["sum #0 21600 0", "prod @6 1 2"],
    "7200,5400,3600,8100", "@7,0;0,10800;@7,21600;21600,10800", A4, "@0,0,21600,21600", conc=False,
    handles=[H("#0,topLeft", "@2,21600"), H("topLeft,#1", "", "", "0,@3"), H("#2,#3", "0,@0", "", "@1,10800")])
row(78, "m,l,21600@0,21600@0@5@2@5@2@4,21600,10800@2@1@2@3@0@3@0,xe", ARC4 + ["prod #0 1 2"],
    "14400,5400,18000,8100", "@6,0;0,10800;@6,21600;21600,10800", A4, "0,0,@0,21600", conc=False,
    handles=[H("#0,topLeft", "0,@2"), H("bottomRight,#1", "", "", "0,@3"), H("#2,#3", "@0,21600", "", "@1,10800")])
row(80, "m,l21600,,21600@0@5@0@5@2@4@2,10800,21600@1@2@3@2@3@0,0@0xe", ARC4 + ["prod #0 1 2"],
    "14400,5400,18000,8100", "10800,0;0,@6;10800,21600;21600,@6", A4, "0,0,21600,@0", conc=False,
    handles=[H("topLeft,#0", "", "", "0,@2"), H("#1,bottomRight", "0,@3"), H("#3,#2", "@1,10800", "", "@0,21600")])
ARC8 = ARC4 + F("sum 21600 0 #0|sum 21600 0 #2|prod #0 1 2|mid #0 21600")
row(81, "m@0,l@0@3@2@3@2@1,,10800@2@4@2@5@0@5@0,21600@6,21600@6@5@7@5@7@4,21600,10800@7@1@7@3@6@3@6,xe", ARC8,
    "5400,5400,2700,8100", SIDES, A4, "@0,0,@6,21600", conc=False,
    handles=[H("#0,topLeft", "@2,10800"), H("topLeft,#1", "", "", "0,@3"), H("#2,#3", "0,@0", "", "@1,10800")])
row(82, "m,@0l@3@0@3@2@1@2,10800,0@4@2@5@2@5@0,21600@0,21600@6@5@6@5@7@4@7,10800,21600@1@7@3@7@3@6,0@6xe", ARC8,
    "5400,5400,2700,8100", SIDES, A4, "0,@0,21600,@6", conc=False,
    handles=[H("topLeft,#0", "", "", "@2,10800"), H("#1,topLeft", "0,@3"), H("#3,#2", "@1,10800", "", "0,@0")])
row(83, "m@0@0l@3@0@3@2@1@2,10800,0@4@2@5@2@5@0@6@0@6@3@7@3@7@1,21600,10800@7@4@7@5@6@5@6@6@5@6@5@7@4@7,10800,21600@1@7@3@7@3@6@0@6@0@5@2@5@2@4,,10800@2@1@2@3@0@3xe",
    ARC8, "5400,8100,2700,9450", "Rectangle", tb="@0,@0,@6,@6", conc=False,
    handles=[H("#0,topLeft", "@2,@1"), H("topLeft,#1", "", "", "0,@3"), H("#2,#3", "0,@0", "", "@1,10800")])

# ---- symbols, brackets and connectors
row(33, "m,l21600,r,21600e", conc=False)
row(73, "m8472,l,3890,7602,8382,5022,9705r7200,4192l10012,14915r11588,6685l14767,12877r1810,-1050l11050,6797r1810,-1020l8472,xe",
    sites="8472,0;0,3890;5022,9705;10012,14915;21600,21600;16577,11827;12860,5777", angles="270,270,180,180,90,0,0",
    tb="8757,7437,13917,14277")
row(74, "m10860,2187c10451,1746,9529,1018,9015,730,7865,152,6685,,5415,,4175,152,2995,575,1967,1305,1150,2187,575,3222,242,4220,,5410,242,6560,575,7597l10860,21600,20995,7597v485,-1037,605,-2187,485,-3377c21115,3222,20420,2187,19632,1305,18575,575,17425,152,16275,,15005,,13735,152,12705,730,12176,1018,11254,1746,10860,2187xe",
    sites="10860,2187;2928,10800;10860,21600;18672,10800", angles=A4, tb="5037,2277,16557,13677")
BRK = F("val #0|sum 21600 0 #0|prod #0 9598 32768|sum 21600 0 @2")
row(85, "m21600,qx0@0l0@1qy21600,21600e", BRK, "1800", "21600,0;0,10800;21600,21600", tb="6326,@2,21600,@3", conc=False,
    join="round", handles=[H("topLeft,#0", "", "", "0,10800")])
row(86, "m,qx21600@0l21600@1qy,21600e", BRK, "1800", "0,0;21600,10800;0,21600", tb="0,@2,15274,@3", conc=False,
    join="round", handles=[H("bottomRight,#0", "", "", "0,10800")])
row(88, "m,qx10800@0l10800@2qy21600@11,10800@3l10800@1qy,21600e",
    F("val #0|sum 21600 0 #0|sum #1 0 #0|sum #1 #0 0|prod #0 9598 32768|sum 21600 0 @4|sum 21600 0 #1|min #1 @6|prod @7 1 2|prod #0 2 1|sum 21600 0 @9|val #1"),
    "1800,10800", "0,0;21600,@11;0,21600", tb="0,@4,7637,@5", conc=False,
    handles=[H("center,#0", "", "", "0,@8"), H("bottomRight,#1", "", "", "@9,@10")])
row(185, "m@0,nfqx0@0l0@2qy@0,21600em@1,nfqx21600@0l21600@2qy@1,21600em@0,nsqx0@0l0@2qy@0,21600l@1,21600qx21600@2l21600@0qy@1,xe",
    CORNER10, "3600", "@8,0;0,@9;@8,@7;@6,@9", tb="@3,@3,@4,@5", limo="10800,10800", join="round",
    handles=[H("#0,topLeft", "0,10800", "true")])
row(186, "m@1,nfqx@0@0l@0@2qy0,10800qx@0@3l@0@4qy@1,21600em@5,nfqx@4@0l@4@2qy21600,10800qx@4@3l@4@4qy@5,21600em@1,nsqx@0@0l@0@2qy0,10800qx@0@3l@0@4qy@1,21600l@5,21600qx@4@4l@4@3qy21600,10800qx@4@2l@4@0qy@5,xe",
    F("val #0|prod #0 2 1|sum 10800 0 #0|sum 10800 #0 0|sum 21600 0 #0|sum 21600 0 @1|prod @0 2929 10000|sum @1 @6 0|sum 21600 0 @7"),
    "1800", SIDES, tb="@7,@6,@8,@4", limo="10800,10800", conc=False, handles=[H("topLeft,#0", "", "true", "0,5400")])
# Sun: eight rays of fixed size around a disc whose radius shrinks as adjust value 0 grows.
def ray(k):
    a = math.radians(k * 45.0)
    def p(r, d):
        return "%d,%d" % (round(10800 + r * math.cos(a + math.radians(d))), round(10800 + r * math.sin(a + math.radians(d))))
    return "m" + p(10800, 0) + "l" + p(7400, 8) + "," + p(7400, -8) + "xe"
row(183, "".join(ray(k) for k in range(8)) + "al10800,10800@1@1,0,23592960e",
    ["sum 10800 0 #0 ", "prod @0 7 10", "prod @1 7071 10000", "sum 10800 0 @2", "sum 10800 @2 0"],
    "5400", tb="@3,@3,@4,@4", conc=False, handles=[H("#0,center", "2700,10125")])
row(184, "m21600,qx,10800,21600,21600qx@0,10800,21600,xe",
    F("val #0|prod #0 1 4|sum 10800 0 @3|prod #0 1 2|sum 10800 @3 0"), "10800", "21600,0;0,10800;21600,21600;@0,10800", A4,
    "@1,@2,@0,@4", conc=False, handles=[H("#0,center", "0,18900")])

# ---- stars, seals, ribbons, scrolls and waves
row(12, "m10800,l8280,8259,,8259r6720,5146l4200,21600r6600,-5019l17400,21600,14880,13405,21600,8259r-8280,xe",
    sites="10800,0;0,8259;4200,21600;17400,21600;21600,8259", tb="6722,8256,14878,15460")
for n, adj, code in [(4, "8100", 187), (16, "2700", 59), (24, "2700", 92), (32, "2700", 60)]:
    p, f, a, tb = seal(n, adj)
    row(code, p, f.split("|"), a, "Rectangle", tb=tb, handles=[H("#0,center", "0,10800")])
def jagged(points):
    return "m" + ",".join("%d,%d" % pt for pt in points[:1]) + "l" + ",".join("%d,%d" % pt for pt in points[1:]) + "xe"
def burst(n, radii, phase):
    pts = []
    for k in range(2 * n):
        a = math.radians(phase + k * 180.0 / n)
        r = radii[k % len(radii)]
        pts.append((max(0, min(21600, round(10800 + r * math.cos(a)))), max(0, min(21600, round(10800 + r * math.sin(a))))))
    return pts
row(71, jagged(burst(12, [10800, 5200, 9800, 4600, 10600, 5600], -80)), sites="10800,0;0,10800;10800,21600;21600,10800",
    angles=A4, tb="5400,5400,16200,16200", conc=False)
row(72, jagged(burst(14, [10800, 4800, 9200, 6000, 10400, 4200, 8800], -70)), sites="10800,0;0,10800;10800,21600;21600,10800",
    angles=A4, tb="5800,5800,15800,15800", conc=False)
RIB = F("val #0|sum 21600 0 #1|prod @1 1 2|sum 21600 0 #0|val #1")
row(53, "m,l@0,0@0@1,0@1,2700@2xm@0@4l@3@4@3,21600@0,21600xm@3,l21600,0,18900@2,21600@1@3@1xe", RIB, "5400,2700",
    "10800,@4;0,@2;10800,21600;21600,@2", A4, "@0,@4,@3,21600", conc=False,
    handles=[H("#0,bottomRight", "2700,8100"), H("center,#1", "", "", "0,7200")])
row(54, "m,@1l@0@1@0,21600,,21600,2700@2xm@0,l@3,0@3@4@0@4xm@3@1l21600@1,18900@2,21600,21600@3,21600xe",
    F("val #0|sum 21600 0 #1|mid @1 21600|sum 21600 0 #0|val #1"), "5400,18900", "10800,0;0,@2;10800,@4;21600,@2", A4,
    "@0,0,@3,@4", conc=False, handles=[H("#0,topLeft", "2700,8100"), H("center,#1", "", "", "14400,21600")])
row(107, "m,l@0,0@0@1,0@1,2700@2xm@0@4c@7@5@8@5@3@4l@3,21600c@8@6@7@6@0,21600xm@3,l21600,0,18900@2,21600@1@3@1xe",
    RIB + F("sum #1 0 @9|sum 21600 0 @9|mid @0 10800|mid @3 10800|prod @10 4 3|sum 21600 0 #2"), "5400,5400,18900",
    "10800,@4;0,@2;10800,21600;21600,@2", A4, "@0,@4,@3,21600", conc=False,
    handles=[H("#0,bottomRight", "2700,8100"), H("center,#1", "", "", "0,7200"), H("topLeft,#2", "", "", "14400,21600")])
row(108, "m,@1l@0@1@0,21600,,21600,2700@2xm@0,c@7@5@8@5@3,l@3@4c@8@6@7@6@0@4xm@3@1l21600@1,18900@2,21600,21600@3,21600xe",
    F("val #0|sum 21600 0 #1|mid @1 21600|sum 21600 0 #0|val #1|prod #2 4 3|sum #1 @5 0|mid @0 10800|mid @3 10800"),
    "5400,16200,2700", "10800,0;0,@2;10800,@4;21600,@2", A4, "@0,@5,@3,@4", conc=False,
    handles=[H("#0,topLeft", "2700,8100"), H("center,#1", "", "", "10800,21600"), H("bottomRight,#2", "", "", "0,5400")])
# Double wave: the wave's amplitudes, two waves along each edge; adjust value 1
# shifts the upper edge right and the lower edge left (or the other way).
DW = (F("val #0|prod @0 41 9|prod @0 23 9|sum 0 0 @2|sum 21600 0 #0|sum 21600 0 @1|sum 21600 0 @3")
      + F("sum #1 0 10800|prod @7 2 1|max @8 0|sum 21600 @8 0|min @10 21600|sum 0 0 @8|max @12 0|sum 21600 0 @8|min @14 21600|sum @11 0 @9|sum @15 0 @13")
      + F("prod @17 1 6|prod @17 1 3|prod @17 1 2|prod @17 2 3|prod @17 5 6|prod @16 1 6|prod @16 1 3|prod @16 1 2|prod @16 2 3|prod @16 5 6")
      + F("mid @9 @11|mid @13 @15")
      + F("val @13|sum @13 @18 0|sum @13 @19 0|sum @13 @20 0|sum @13 @21 0|sum @13 @22 0|val @15")
      + F("val @9|sum @9 @23 0|sum @9 @24 0|sum @9 @25 0|sum @9 @26 0|sum @9 @27 0|val @11")
      + F("mid @30 @37|mid @36 @43|max @30 @37|min @36 @43|prod @0 2 1|sum 21600 0 @48"))
DW_SITES = "@28,@0;@44,10800;@29,@4;@45,10800"
DW_HANDLES = [H("topLeft,#0", "", "", "0,2229"), H("#1,bottomRight", "8640,12960")]
row(188, "m@37@0c@38@3@39@1@40@0@41@3@42@1@43@0l@36@4c@35@6@34@5@33@4@32@6@31@5@30@4xe", DW, "1404,10800", DW_SITES, A4,
    "@46,@48,@47,@49", handles=DW_HANDLES)

# ---- flowchart symbols (fixed geometry)
row(110, "m10800,l,10800,10800,21600,21600,10800xe", sites="Rectangle", tb="5400,5400,16200,16200")
row(111, "m4321,l21600,,17204,21600,,21600xe", sites="12961,0;10800,0;2161,10800;8602,21600;10800,21600;19402,10800",
    tb="4321,0,17204,21600")
row(112, RECT[:-1] + "m2610,nfl2610,21600em18990,nfl18990,21600e", sites="Rectangle", tb="2610,0,18990,21600")
row(113, RECT[:-1] + "m4236,nfl4236,21600em,4236nfl21600,4236e", sites="Rectangle", tb="4236,4236,21600,21600")
row(116, "m3475,qx,10800,3475,21600l18125,21600qx21600,10800,18125,xe", sites="Rectangle", tb="1018,3163,20582,18437",
    join="round")
row(117, "m4353,l17214,r4386,10800l17214,21600r-12861,l,10800xe", sites="Rectangle", tb="4353,0,17214,21600")
row(118, "m,4292l21600,r,21600l,21600xe", sites="10800,2146;0,10800;10800,21600;21600,10800", tb="0,4291,21600,21600")
row(119, "m,l21600,,17240,21600r-12880,xe", sites="10800,0;2180,10800;10800,21600;19420,10800", tb="4321,0,17204,21600")
row(120, CIRCLE, sites=ELL8, tb="3163,3163,18437,18437", join="round")
row(121, "m4321,l21600,r,21600l,21600,,4338xe", sites="Rectangle", tb="0,4321,21600,21600")
row(122, "m,2160c3600,-720,7200,5040,10800,2160c14400,-720,18000,5040,21600,2160l21600,19440c18000,22320,14400,16560,10800,19440c7200,22320,3600,16560,,19440xe",
    sites="10800,2160;0,10800;10800,19440;21600,10800", tb="0,4360,21600,17240", conc=False)
row(123, CIRCLE[:-1] + "m3163,3163nfl18437,18437em3163,18437nfl18437,3163e", sites=ELL8, tb="3163,3163,18437,18437", conc=False)
row(124, CIRCLE[:-1] + "m,10800nfl21600,10800em10800,nfl10800,21600e", sites=ELL8, tb="3163,3163,18437,18437")
row(125, "m21600,21600l,21600,21600,,,xe", sites="10800,0;10800,10800;10800,21600", tb="5400,5400,16200,16200")
row(126, "m10800,l,10800,10800,21600,21600,10800xem,10800nfl21600,10800e", sites="Rectangle", tb="5400,5400,16200,16200")
row(127, "m10800,l21600,21600,,21600xe", sites="10800,0;5400,10800;10800,21600;16200,10800", tb="5400,10800,16200,21600")
row(128, "m,l21600,,10800,21600xe", sites="10800,0;5400,10800;10800,21600;16200,10800", tb="5400,0,16200,10800")
row(130, "m3600,qx,10800,3600,21600l21600,21600qx18000,10800,21600,xe", sites="10800,0;0,10800;10800,21600;18000,10800",
    tb="3600,0,18000,21600")
row(131, "m10800,21600qx,10800,10800,,21600,10800l21600,21600xe", sites="Rectangle", tb="3163,3163,18437,18437")
row(132, "m10800,qx,3391l,18209qy10800,21600,21600,18209l21600,3391qy10800,xem,3391nfqy10800,6782,21600,3391e",
    sites="10800,6782;10800,0;0,10800;10800,21600;21600,10800", angles="270,270,180,90,0", tb="0,6782,21600,18209")
row(133, "m21600,10800qy18019,21600l3581,21600qx,10800,3581,0l18019,0qx21600,10800xem18019,21600nfqx14438,10800,18019,0e",
    sites="10800,0;0,10800;10800,21600;14438,10800;21600,10800", angles="270,180,90,0,0", tb="3581,0,14438,21600")
row(134, "m3600,l17955,0qx21600,10800,17955,21600l3600,21600,0,10800xe", sites="Rectangle", tb="3600,0,17955,21600")
row(135, "m10800,qx21600,10800,10800,21600l,21600,,xe", sites="Rectangle", tb="0,3163,18437,18437")
row(177, "m,l21600,r,17150l10800,21600,,17150xe", sites="Rectangle", tb="0,0,21600,17150")

# ---- text effects: open guide paths the text is fitted between
TXT = dict(join="none", conc=False, tp=True)
LOCKED = dict(ext=True, lock="text", lst=True)
row(136, "m@7,l@8,m@5,21600l@6,21600e",
    F("sum #0 0 10800|prod #0 2 1|sum 21600 0 @1|sum 0 0 @2|sum 21600 0 @3|if @0 @3 0|if @0 21600 @1|if @0 0 @2|if @0 @4 21600|mid @5 @6|mid @8 @5|mid @7 @8|mid @6 @7|sum @6 0 @5"),
    "10800", "@9,0;@10,10800;@11,21600;@12,10800", A4, handles=[H("#0,bottomRight", "6629,14971")], **TXT)
row(137, "m0@0l7200,r7200,l21600@0m0@1l7200,21600r7200,l21600@1e", F("val #0|sum 21600 0 @0"), "4800", ctype="rect",
    handles=[H("topLeft,#0", "", "", "3086,10800")], **TXT, **LOCKED)
row(138, "m0@0l10800,0,21600@0m,21600l21600,21600e", F("val #0|prod #0 1 2|sum @1 10800 0|sum 21600 0 @1"), "10800",
    "10800,0;@1,10800;10800,21600;@2,10800", A4, handles=[H("topLeft,#0", "", "", "0,21600")], **TXT)
row(142, "m,@1qy10800,,21600@1m,@2qy10800,21600,21600@2e", F("val #0|sum 21600 0 #0|val #0|prod @1 1 2|sum 21600 0 @3"),
    "13500", "10800,0;0,@3;0,@4;10800,21600;21600,@4;21600,@3", "270,270,180,90,90,0", ctype="custom",
    handles=[H("center,#0", "", "", "10800,21600")], **TXT, **LOCKED)
row(144, "al10800,10800,10800,10800@2@14e",
    F("val #1|val #0|sum 0 0 #0|sumangle #0 0 180|sumangle #0 0 90|prod @4 2 1|sumangle #0 90 0|prod @6 2 1|abs #0|sumangle @8 0 90|if @9 @7 @5|sumangle @10 0 360|if @10 @11 @10|sumangle @12 0 360|if @12 @13 @12|sum 0 0 @14|val 10800|cos 10800 #0|sin 10800 #0|sum @17 10800 0|sum @18 10800 0|sum 10800 0 @17|if @9 0 21600|sum 10800 0 @18"),
    "11796480", "10800,@22;@19,@20;@21,@20", handles=[H("@16,#0", polar="10800,10800")], kern=True, **TXT, **LOCKED)
ARCH = F("val #0|val #1|sum 11796480 0 #0|sum @2 0 #0|sum 10800 0 #1|cos 10800 #0|sin 10800 #0|sum @5 10800 0|sum @6 10800 0")
row(148, "al10800,10800,10800,10800@0@3al10800,10800@4@4@0@3e", ARCH, "11796480,5400", "0,10800;10800,0;21600,10800;10800,@4",
    handles=[H("#1,#0", polar="10800,10800", radiusrange="0,10800")], **TXT, **LOCKED)
row(150, "al10800,10800,10800,10800@0,23592960al10800,10800@4@4@0,23592960e", ARCH, "-11730944,5400",
    "10800,0;0,10800;10800,21600;21600,10800", handles=[H("#1,#0", polar="10800,10800", radiusrange="0,10800")],
    **TXT, **LOCKED)
CURVE = F("val #0|prod #0 1 2|sum 21600 0 #0|sum 21600 0 @1")
row(152, "m,@0c7200@1,14400,,21600,m,21600c7200,21600,14400@3,21600@2e", CURVE, "9931", SIDES, A4,
    handles=[H("topLeft,#0", "", "", "0,12169")], **TXT)
row(153, "m,c7200,,14400@1,21600@0m,@2c7200@3,14400,21600,21600,21600e", CURVE, "9391", SIDES, A4,
    handles=[H("bottomRight,#0", "", "", "0,11368")], **TXT, **LOCKED)
row(154, "m,@1l21600,m,21600l21600@0e", F("val 12000|val 9600"), "", SIDES, A4, join="miter", conc=False, tp=True,
    handles=[H("topLeft,@1", "", "", "0,21600")])
row(156, "m@25@0c@26@3@27@1@28@0m@21@4c@22@5@23@6@24@4e",
    F("val #0|prod @0 41 9|prod @0 23 9|sum 0 0 @2|sum 21600 0 #0|sum 21600 0 @1|sum 21600 0 @3|sum #1 0 10800|sum 21600 0 #1|prod @8 2 3|prod @8 4 3|prod @8 2 1|sum 21600 0 @9|sum 21600 0 @10|sum 21600 0 @11|prod #1 2 3|prod #1 4 3|prod #1 2 1|sum 21600 0 @15|sum 21600 0 @16|sum 21600 0 @17|if @7 @14 0|if @7 @13 @15|if @7 @12 @16|if @7 21600 @17|if @7 0 @20|if @7 @9 @19|if @7 @10 @18|if @7 @11 21600|sum @24 0 @21|sum @4 0 @0|max @21 @25|min @24 @28|prod @0 2 1|sum 21600 0 @33|mid @26 @27|mid @24 @28|mid @22 @23|mid @21 @25"),
    "2809,10800", "@35,@0;@38,10800;@37,@4;@36,10800", A4,
    handles=[H("topLeft,#0", "", "", "0,4459"), H("#1,bottomRight", "8640,12960")], join="miter", conc=False, tp=True)
row(158, "m@37@0c@38@3@39@1@40@0@41@3@42@1@43@0m@30@4c@31@5@32@6@33@4@34@5@35@6@36@4e", DW,
    "1404,10800", DW_SITES, A4, handles=DW_HANDLES, **TXT)
row(159, "m@37@0c@38@1@39@3@40@0@41@1@42@3@43@0m@30@4c@31@6@32@5@33@4@34@6@35@5@36@4e", DW,
    "1404,10800", DW_SITES, A4, handles=DW_HANDLES,
    **TXT, **LOCKED)
row(161, "m,c7200@1,14400@1,21600,m,21600c7200@2,14400@2,21600,21600e", F("val 5400|prod @0 4 3|sum 21600 0 @1|sum 21600 0 @0"),
    "", SIDES, A4, handles=[H("center,@0", "", "", "0,8100")], join="miter", conc=False, tp=True)
row(163, "m,l21600,m,21600c7200@1,14400@1,21600,21600e", F("prod #0 4 3|sum @0 0 7200|val #0|sum 21600 0 #0|prod #0 1 2"),
    "11475", SIDES, A4, handles=[H("center,#0", "", "", "1350,21600")], **TXT)
row(166, "m,l21600,m,@0c7200,10800,14400,10800,21600@0m,@1c7200,10800,14400,10800,21600@1m,21600l21600,21600e",
    F("val #0|sum 21600 0 #0|prod #0 1 2"), "6054", ctype="rect", handles=[H("center,#0", "", "", "1308,20292")],
    **TXT, **LOCKED)
row(170, "m@0,l@1,m,21600l21600,21600e", F("val #0|sum 21600 0 #0|prod #0 1 2|sum 21600 0 @2|mid @0 @1"), "7200",
    "@4,0;@2,10800;10800,21600;@3,10800", A4, handles=[H("#0,topLeft", "0,10792")], **TXT)
row(172, "m,@0l21600,m,21600l21600@1e", F("val #0|sum 21600 0 #0|prod #0 1 2|sum 21600 0 @2|mid #0 0|mid @1 21600"),
    "12000", "10800,@4;0,@2;10800,@5;21600,@3", A4, handles=[H("topLeft,#0", "", "", "0,15429")], **TXT)
row(175, "m,qy10800@0,21600,m,@1qy10800,21600,21600@1e", F("val 3086|sum 21600 0 @0|prod @0 1 2|sum 21600 0 @2"), "",
    SIDES, A4, handles=[H("center,@0", "", "", "0,10800")], join="miter", conc=False, tp=True)

# ---- shapes drawn from another by a reflection
TWO = ("nf", "ns", "qx", "qy", "at", "ar", "wa", "wr", "al", "ae")
def parse_path(path):
    groups = []   # [command, [values]]
    i = 0; have = False; last_comma = False
    while i < len(path):
        ch = path[i]
        if ch.isalpha():
            cmd = path[i:i+2] if path[i:i+2] in TWO else ch
            if groups and last_comma: groups[-1][1].append("0")
            groups.append([cmd, []]); i += len(cmd); have = False; last_comma = False
        elif ch == ",":
            if not have: groups[-1][1].append("0")
            have = False; last_comma = True; i += 1
        else:
            m = re.match(r"@\d+|#\d+|-?\d+", path[i:])
            groups[-1][1].append(m.group(0)); i += len(m.group(0)); have = True; last_comma = False
    return groups
def join_values(vals):
    out = ""
    for k, v in enumerate(vals):
        if k and not v.startswith("@") and not v.startswith("#") and not v.startswith("-"): out += ","
        elif k and v.startswith("-"): out += ","
        out += "" if v == "0" and False else v
    return out
def emit_path(groups):
    return "".join(c + join_values(v) for c, v in groups)

class Reflect:
    """x' = W - x (mirror x), y' = H - y (mirror y), or x' = y, y' = x (transpose)."""
    def __init__(self, kind, formulas):
        self.kind = kind; self.formulas = list(formulas); self.cache = {}
    def neg(self, v, base):   # base - v as a value
        if re.fullmatch(r"-?\d+", v): return str(int(base) - int(v)) if base != "0" else str(-int(v))
        key = (v, base)
        if key not in self.cache:
            self.formulas.append("sum %s 0 %s" % ("width" if base == "W" else "height" if base == "H" else base, v))
            self.cache[key] = "@%d" % (len(self.formulas) - 1)
        return self.cache[key]
    def point(self, x, y, rel=False):
        if self.kind == "T": return y, x
        if self.kind == "X": return (self.neg(x, "0") if rel else self.neg(x, "W") if not re.fullmatch(r"-?\d+", x) else str(21600 - int(x))), y
        return x, (self.neg(y, "0") if rel else self.neg(y, "H") if not re.fullmatch(r"-?\d+", y) else str(21600 - int(y)))
    def path(self, path):
        out = []
        for c, v in parse_path(path):
            rel = c in ("r", "v")
            pts = []
            for k in range(0, len(v), 2):
                pts += list(self.point(v[k], v[k + 1], rel))
            if c in ("ar", "wr", "at", "wa"):   # a reflection reverses the sense of an arc
                c = {"ar": "wr", "wr": "ar", "at": "wa", "wa": "at"}[c]
                # the bounding box must stay left,top,right,bottom
                if self.kind == "X": pts[0], pts[2] = pts[2], pts[0]
                if self.kind == "Y": pts[1], pts[3] = pts[3], pts[1]
            if self.kind == "T" and c in ("qx", "qy"): c = "qy" if c == "qx" else "qx"
            out.append([c, pts])
        return emit_path(out)
    def points(self, text):
        if not text or text == "Rectangle": return text
        res = []
        for p in text.split(";"):
            x, y = p.split(","); x, y = self.point(x, y); res.append(x + "," + y)
        return ";".join(res)
    def rects(self, text):
        res = []
        for r in text.split(";"):
            l, t, rr, b = r.split(",")
            l2, t2 = self.point(l, t); r2, b2 = self.point(rr, b)
            if self.kind == "X": l2, r2 = r2, l2
            if self.kind == "Y": t2, b2 = b2, t2
            res.append(",".join([l2, t2, r2, b2]))
        return ";".join(res)
    def angles(self, text):
        if not text: return text
        m = {"T": {0: 90, 90: 0, 180: 270, 270: 180}, "X": {0: 180, 180: 0, 90: 90, 270: 270},
             "Y": {90: 270, 270: 90, 0: 0, 180: 180}}[self.kind]
        return ",".join(str(m[int(a)]) for a in text.split(","))
    def handle(self, h):
        pos, xr, sw, yr, polar, rr = h
        x, y = pos.split(",")
        kw = {"topLeft": "bottomRight", "bottomRight": "topLeft", "center": "center"}
        def rng(r, base):
            if not r: return r
            a, b = r.split(",")
            return self.neg(b, base) + "," + self.neg(a, base) if not (re.fullmatch(r"-?\d+", a) and re.fullmatch(r"-?\d+", b)) else "%d,%d" % (21600 - int(b), 21600 - int(a))
        if self.kind == "T": return (y + "," + x, yr, sw, xr, polar, rr)
        if self.kind == "X":
            x2 = kw[x] if x in kw else (str(21600 - int(x)) if re.fullmatch(r"-?\d+", x) else self.neg(x, "W"))
            return (x2 + "," + y, rng(xr, "W"), sw, yr, polar, rr)
        y2 = kw[y] if y in kw else (str(21600 - int(y)) if re.fullmatch(r"-?\d+", y) else self.neg(y, "H"))
        return (x + "," + y2, xr, sw, rng(yr, "H"), polar, rr)
    def formulas_out(self):
        if self.kind != "T": return self.formulas
        swap = {"width": "height", "height": "width"}
        return [" ".join(swap.get(t, t) for t in f.split(" ")) for f in self.formulas]

def reflected(code, kinds, src, site_order=None, **kw):
    d = dict(src)
    for kind in kinds:
        r = Reflect(kind, d["formulas"])
        path = r.path(d["path"]); sites = r.points(d["sites"]); tb = r.rects(d["tb"]) if d["tb"] else ""
        angles = r.angles(d["angles"]); handles = [r.handle(h) for h in d["handles"]]
        d = dict(d, path=path, sites=sites, tb=tb, angles=angles, handles=handles, formulas=r.formulas_out())
    if site_order:   # list the reflected sites in the order the family uses
        sites, angles = d["sites"].split(";"), d["angles"].split(",")
        d = dict(d, sites=";".join(sites[k] for k in site_order), angles=",".join(angles[k] for k in site_order))
    row(code, d["path"], d["formulas"], d["adj"], d["sites"], d["angles"], d["tb"], d.get("limo", ""),
        handles=d["handles"], **kw)

VSCROLL = dict(path="m@5,qx@1@2l@1@0@2@0qx0@7@2,21600l@9,21600qx@10@7l@10@1@11@1qx21600@2@11,xem@5,nfqx@6@2@5@1@4@3@5@2l@6@2em@5@1nfl@10@1em@2,21600nfqx@1@7l@1@0em@2@0nfqx@3@8@2@7l@1@7e",
    formulas=["sum height 0 #0 ", "val #0 ", "prod @1 1 2 ", "prod @1 3 4 ", "prod @1 5 4 ", "prod @1 3 2 ", "prod @1 2 1 ",
              "sum height 0 @2 ", "sum height 0 @3 ", "sum width 0 @5 ", "sum width 0 @1 ", "sum width 0 @2", "val height ",
              "prod height 1 2", "prod width 1 2"],
    adj="2700", sites="@14,0;@1,@13;@14,@12;@10,@13", angles=A4, tb="@1,@1,@10,@7", limo="10800,10800",
    handles=[H("topLeft,#0", "", "", "0,5400")])
reflected(98, "T", VSCROLL, site_order=[1, 0, 3, 2], conc=False)
reflected(103, "X", CURVED_RIGHT, conc=False)
reflected(105, "T", CURVED_RIGHT, conc=False)
reflected(104, "TY", CURVED_RIGHT, conc=False)

# Cloud callout: bumps around an ellipse, and three bubbles on the way to the tip (#0,#1).
def cloud():
    n = 10; pts = []
    for k in range(n + 1):
        a = math.radians(-90 + k * 360.0 / n)
        pts.append((10800 + 8600 * math.cos(a), 10800 + 8000 * math.sin(a)))
    out = "m%d,%d" % (round(pts[0][0]), round(pts[0][1]))
    for k in range(n):
        (x0, y0), (x1, y1) = pts[k], pts[k + 1]
        am = math.radians(-90 + (k + 0.5) * 360.0 / n)
        ox, oy = 2600 * math.cos(am), 2400 * math.sin(am)
        c1 = (x0 + (x1 - x0) * 0.1 + ox, y0 + (y1 - y0) * 0.1 + oy)
        c2 = (x0 + (x1 - x0) * 0.9 + ox, y0 + (y1 - y0) * 0.9 + oy)
        out += "c%d,%d,%d,%d,%d,%d" % tuple(round(max(0, min(21600, v))) for v in (*c1, *c2, x1, y1))
    return out + "xe"
row(106, cloud() + "al@10@11,600,600,0,23592960al@4@5,1000,1000,0,23592960al@8@9,1400,1400,0,23592960e",
    F("sum #0 0 10800|sum #1 0 10800|prod @0 4 5|prod @1 4 5|sum @2 10800 0|sum @3 10800 0|prod @0 31 50|prod @1 31 50|sum @6 10800 0|sum @7 10800 0|val #0|val #1"),
    "1350,25920", SIDES + ";@10,@11", tb="3000,3320,17110,17330", conc=False, join="round", handles=[H("#0,#1")])


# Multidocument: two back sheets showing as L-shaped strips, and the document
# shape scaled into the front sheet.
def scaled(path, s, ox, oy):
    out = []
    for c, v in parse_path(path):
        rel = c in ("r", "v")
        pts = []
        for k in range(0, len(v), 2):
            x, y = int(v[k]), int(v[k + 1])
            pts += [str(round(x * s)), str(round(y * s))] if rel else [str(round(ox + x * s)), str(round(oy + y * s))]
        out.append([c, pts])
    return emit_path(out)
DOC = "m,20172v945,400,1887,628,2795,913c3587,21312,4342,21370,5060,21597v2037,,2567,-227,3095,-285c8722,21197,9325,20970,9855,20800v490,-228,945,-400,1472,-740c11817,19887,12347,19660,12875,19375v567,-228,1095,-513,1700,-740c15177,18462,15782,18122,16537,17950v718,-113,1398,-398,2228,-513c19635,17437,20577,17322,21597,17322l21597,,,xe"
row(115, "m3600,l21600,,21600,14400,19800,14400,19800,1800,3600,1800xm1800,1800l19800,1800,19800,16200,18000,16200,18000,3600,1800,3600xe"
    + scaled(DOC, 18000 / 21597, 0, 3600),
    sites="10800,0;0,10800;10800,19890;21600,10800", tb="0,3600,18000,18030", conc=False)

# ---- output
def cstr(s): return '"' + s.replace("\\", "\\\\").replace('"', '\\"') + '"'
def emit(r):
    hs = ", ".join("{" + ", ".join(cstr(x) for x in h) + "}" for h in r["handles"])
    out = "      {%d, %s,\n       %s,\n       %s, %s, %s, %s, %s, %s, %s,\n       {%s}" % (
        r["code"], cstr(r["path"]), cstr("|".join(r["formulas"])), cstr(r["adj"]), cstr(r["sites"]), cstr(r["angles"]),
        cstr(r["tb"]), cstr(r["limo"]), "true" if r["conc"] else "false", r["join"], hs)
    extra = [cstr(r["ctype"]), {"": "0", "aspect": "kLockAspectRatio", "text": "kLockText"}[r["lock"]],
             "true" if r["ext"] else "false", "true" if r["lst"] else "false", "true" if r["tp"] else "false",
             "true" if r["kern"] else "false"]
    if extra != ['""', "0", "false", "false", "false", "false"]: out += ", " + ", ".join(extra)
    return out + "},"
if __name__ == "__main__":
    for r in sorted(ROWS, key=lambda r: r["code"]): print(emit(r))
