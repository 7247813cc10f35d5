#!/usr/bin/env python3
"""Writes functions.xlsx: a workbook written by openpyxl (formulas without
results) that LibreOffice opened, computed and saved again, so that every
formula cell holds LibreOffice's result. The agreement test evaluates the
formulas with the engine and requires LibreOffice's values. Calls on which
spreadsheets disagree are left out (the formula unit tests hold them): GCD
or FACT of a negative number, MODE of no repeat, the type of TRUE, a
negative DOLLAR, a rank not found, the week of a late December date counted
from Monday, a database text criterion (the start of the text), DGET of two
records, Treasury bill prices (counted in actual days), BESSELJ of a
negative order, BESSELK past eight digits, bond durations (their time to
each coupon), and CONVERT of units whose sizes or errors spreadsheets define
differently; booleans joined as text, RATE from a far guess and text numbers
written in SUMSQ's call, INDEX of a whole column in one cell, UPPER of ß,
CHAR above 127 and DATEDIF's "MD" across a short month.

Development time only (needs soffice): python3 make_lo_functions.py
"""
import datetime, os, re, shutil, subprocess, tempfile
import openpyxl

# Functions newer than the file format's first version are written with
# their prefix, as spreadsheets store them.
NEWER = {
    'textjoin', 'concat', 'unicode', 'unichar', 'ifs', 'switch', 'xor', 'combina', 'cot', 'sec',
    'csc', 'ceiling.math', 'floor.math', 'ceiling.precise', 'floor.precise', 'arabic', 'base',
    'decimal', 'bitand', 'bitor', 'bitxor', 'bitlshift', 'bitrshift', 'maxifs', 'minifs',
    'mode.sngl', 'rank.eq', 'rank.avg', 'skew.p', 'quartile.exc', 'percentrank.exc', 'covariance.s',
    'norm.dist', 'norm.inv', 'norm.s.dist', 'lognorm.dist', 'binom.dist', 'gamma', 'phi', 'gauss',
    'isoweeknum', 'days', 'pduration', 'rri', 't.dist', 't.dist.rt', 't.dist.2t', 't.inv',
    't.inv.2t', 'chisq.dist', 'chisq.dist.rt', 'chisq.inv', 'chisq.inv.rt', 'f.dist', 'f.dist.rt',
    'f.inv', 'f.inv.rt', 'gamma.dist', 'gamma.inv', 'beta.dist', 'beta.inv', 'hypgeom.dist',
    'negbinom.dist', 'binom.inv', 'z.test', 'aggregate', 't.test', 'chisq.test', 'f.test',
    'confidence.t', 'binom.dist.range', 'sheet', 'sheets', 'formulatext', 'encodeurl', 'munit',
    'mode.mult',
    'covariance.p', 'forecast.linear', 'percentrank.inc', 'quartile.inc', 'ifna'
}

# Data: A1:A6 numbers, B1:B6 texts, C1:C6 a second column of numbers,
# E1:E3 dates, F1:F6 cash flows, G1:I4 a small table to look across and
# a database, K1:M3 criteria, J1:J4 numbers and an error, N1:O6 two
# variables.
FUNCS = [
    # lookup and reference
    'HLOOKUP("b",$G$1:$I$2,2,FALSE)', 'HLOOKUP(2.5,$G$3:$I$4,2)', 'HLOOKUP("z",$G$1:$I$2,2,FALSE)',
    'LOOKUP(4.5,A1:A6,B1:B6)', 'LOOKUP(0,A1:A6,B1:B6)', 'LOOKUP(4,A1:B6)',
    'AREAS(A1:B2)', 'ISREF(A1)', 'ISREF(1)',
    # text
    'TEXTJOIN(", ",TRUE,B1:B4)', 'TEXTJOIN("-",FALSE,"a",Z1,"b")', 'TEXTJOIN("-",TRUE,"a",Z1,"b")', 'CONCAT(B1:B3,1)',
    'PROPER("hello wORLD 2nd")', 'PROPER("o\'neil-smith")', 'CODE("A")', 'CODE("abc")', 'CLEAN("a"&CHAR(9)&"b")',
    'REPLACE("abcdef",2,3,"X")', 'REPLACE("abc",5,1,"Z")', 'FIXED(1234.567,1)', 'FIXED(1234.567,-2)',
    'FIXED(-1234.567,2,TRUE)', 'DOLLAR(1234.567,2)', 'UNICODE("A")', 'UNICHAR(66)',
    # logical and information
    'IFS(A1>1,"a",A2>1,"b")', 'IFS(FALSE,1)', 'SWITCH(2,1,"one",2,"two","other")', 'SWITCH(9,1,"one","other")',
    'SWITCH(9,1,"one")', 'XOR(TRUE,FALSE,TRUE)', 'XOR(1,0)', 'TYPE(1)', 'TYPE("a")', 'TYPE(1/0)',
    'ERROR.TYPE(1/0)', 'ERROR.TYPE(NA())',
    # math
    'GCD(12,18,30)', 'GCD(A1:A4)', 'LCM(4,6,10)', 'LCM(0,5)', 'FACT(5)', 'FACT(3.7)',
    'FACTDOUBLE(7)', 'COMBIN(10,3)', 'COMBINA(4,3)', 'PERMUT(6,2)', 'MULTINOMIAL(2,3,4)',
    'SUMSQ(A1:A3)', 'SUMX2MY2(A1:A3,C1:C3)', 'SUMX2PY2(A1:A3,C1:C3)', 'SUMXMY2(A1:A3,C1:C3)',
    'SINH(1)', 'COSH(1)', 'TANH(0.5)', 'ASINH(1)', 'ACOSH(2)', 'ATANH(0.5)', 'COT(1)', 'SEC(1)', 'CSC(1)',
    'CEILING.MATH(-4.5)', 'CEILING.MATH(-4.5,2,1)', 'FLOOR.MATH(-4.5)', 'FLOOR.MATH(-4.5,2,1)',
    'CEILING.PRECISE(4.1,-2)', 'FLOOR.PRECISE(-4.1,2)', 'ROMAN(1999)', 'ARABIC("MCMXCIX")', 'BASE(255,16,4)',
    'DECIMAL("FF",16)', 'DEC2BIN(10)', 'DEC2HEX(-1)', 'HEX2DEC("FF")', 'BIN2DEC("1111111111")', 'OCT2DEC("17")',
    'DEC2OCT(64,4)', 'BITAND(12,10)', 'BITOR(12,10)', 'BITXOR(12,10)', 'BITLSHIFT(3,2)', 'BITRSHIFT(12,2)',
    'DELTA(2,2)', 'GESTEP(1,2)', 'SQRTPI(2)', 'BESSELJ(1.9,2)', 'BESSELJ(-1.9,1)', 'BESSELI(1.5,1)',
    'BESSELY(2.5,1)', 'CONVERT(68,"F","C")',
    'CONVERT(6,"tsp","tbs")', 'CONVERT(100,"ft2","m2")', 'CONVERT(1,"Gibyte","bit")', 'CONVERT(10,"mph","kn")',
    'CONVERT(1,"km","mi")', 'CONVERT(300,"K","Reau")',
    'CONVERT(1,"cm3","l")',
    # statistics
    'AVERAGEIFS(C1:C6,A1:A6,">2",B1:B6,"<>d")', 'AVERAGEIFS(C1:C6,A1:A6,">99")', 'MAXIFS(C1:C6,A1:A6,"<4")',
    'MINIFS(C1:C6,A1:A6,">2")', 'MODE(1,2,2,3,3)', 'MODE.SNGL(A1:A6,4,4)', 'RANK.EQ(3,A1:A6)',
    'RANK.AVG(2,{1,2,2,3})', 'AVERAGEA(A1:B2)', 'MAXA(B1:B3,-1)', 'MINA(A1:B2)',
    'STDEVA(A1:A3,TRUE)', 'VARPA(A1:A4)', 'GEOMEAN(A1:A6)', 'HARMEAN(A1:A6)', 'AVEDEV(A1:A6)', 'DEVSQ(A1:A6)',
    'KURT(A1:A6,10)', 'SKEW(A1:A6,10)', 'SKEW.P(A1:A6,10)', 'TRIMMEAN(C1:C6,0.4)', 'STANDARDIZE(5,3,2)',
    'QUARTILE(A1:A6,1)', 'QUARTILE.EXC(C1:C6,1)', 'PERCENTRANK(A1:A6,2.5)', 'PERCENTRANK.EXC(A1:A6,4)',
    'CORREL(A1:A6,C1:C6)', 'PEARSON(A1:A6,C1:C6)', 'RSQ(C1:C6,A1:A6)', 'COVAR(A1:A6,C1:C6)',
    'COVARIANCE.S(A1:A6,C1:C6)', 'SLOPE(C1:C6,A1:A6)', 'INTERCEPT(C1:C6,A1:A6)', 'STEYX(C1:C6,A1:A6)',
    'FORECAST(7,C1:C6,A1:A6)', 'NORMDIST(1,0,1,TRUE)', 'NORM.DIST(1.5,1,2,FALSE)', 'NORMSINV(0.975)',
    'NORM.INV(0.3,10,2)', 'NORM.S.DIST(-1,TRUE)', 'LOGNORM.DIST(2,0,1,TRUE)', 'LOGINV(0.5,1,1)',
    'EXPONDIST(1,2,FALSE)', 'POISSON(3,2,TRUE)', 'BINOMDIST(3,10,0.3,FALSE)', 'BINOM.DIST(3,10,0.3,TRUE)',
    'WEIBULL(2,1.5,3,TRUE)', 'CONFIDENCE(0.05,2,50)', 'GAMMALN(4.5)', 'GAMMA(4.5)', 'FISHER(0.3)',
    'FISHERINV(0.3)', 'ERF(0.5)', 'ERFC(0.5)', 'PHI(0.5)', 'GAUSS(1)',
    'TDIST(1.5,10,2)', 'TDIST(1.5,10,1)', 'T.DIST(1.5,10,TRUE)', 'T.DIST(-0.5,4,FALSE)', 'T.DIST.RT(1.5,10)',
    'T.DIST.2T(1.5,10)', 'T.INV(0.3,8)', 'T.INV.2T(0.05,10)', 'TINV(0.05,10)', 'CHISQ.DIST(3,4,TRUE)',
    'CHISQ.DIST(3,4,FALSE)', 'CHISQ.DIST.RT(3,4)', 'CHISQ.INV(0.5,4)', 'CHIINV(0.05,10)', 'CHISQ.INV.RT(0.2,3)',
    'F.DIST(1.2,3,10,TRUE)', 'F.DIST(1.2,3,10,FALSE)', 'F.DIST.RT(1.2,3,10)', 'F.INV(0.7,3,10)', 'FINV(0.05,3,10)',
    'GAMMA.DIST(2,3,1.5,TRUE)', 'GAMMADIST(2,3,1.5,FALSE)', 'GAMMAINV(0.4,3,1.5)', 'BETA.DIST(0.4,2,3,TRUE)',
    'BETA.DIST(0.4,2,3,FALSE)', 'BETADIST(2,8,10,1,3)', 'BETA.INV(0.6,2,3)', 'BETAINV(0.685470581,8,10,1,3)',
    'HYPGEOMDIST(1,4,8,20)', 'HYPGEOM.DIST(1,4,8,20,TRUE)', 'NEGBINOMDIST(10,5,0.25)', 'NEGBINOM.DIST(10,5,0.25,TRUE)',
    'CRITBINOM(6,0.5,0.75)', 'BINOM.INV(6,0.5,0.75)', 'ZTEST(A1:A6,4)', 'Z.TEST(A1:A6,4,2)',
    # database
    'DSUM(G1:I4,"b",K1:K2)', 'DCOUNT(G1:I4,"a",K1:K2)', 'DGET(G1:I4,"c",K1:K2)', 'DMAX(G1:I4,2,K1:K2)',
    'DAVERAGE(G1:I4,"b",K1:L3)', 'DPRODUCT(G1:I4,"b",K1:L3)', 'DSTDEV(G1:I4,"a",K1:L3)',
    'DVARP(G1:I4,"a",K1:L3)', 'DMIN(G1:I4,"c",K1:L3)',
    # more statistics, information and securities
    'AGGREGATE(9,6,J1:J4)', 'AGGREGATE(14,6,J1:J4,2)', 'AGGREGATE(1,6,J1:J4)', 'AGGREGATE(12,6,J1:J4)',
    'AGGREGATE(16,6,J1:J4,0.5)', 'AGGREGATE(4,4,A1:A6)', 'AGGREGATE(9,4,J1:J4)',
    'PROB({1,2,3,4},{0.1,0.2,0.3,0.4},2,3)', 'PROB({1,2,3,4},{0.1,0.2,0.3,0.4},2)', 'MDETERM({1,3,8,5;1,3,6,1;1,1,1,0;7,3,10,2})',
    'T.TEST(A1:A6,C1:C6,2,1)', 'T.TEST(A1:A6,C1:C6,2,2)', 'TTEST(A1:A6,C1:C6,1,3)', 'CHISQ.TEST(A1:B2,C1:D2)',
    'CHITEST(A1:A6,C1:C6)', 'F.TEST(A1:A6,C1:C6)', 'CONFIDENCE.T(0.05,1,50)',
    'DOLLARDE(1.02,16)', 'DOLLARFR(1.125,16)', 'SERIESSUM(0.5,0,2,{1,-0.5,0.04})', 'SHEET()', 'SHEETS()',
    'FORMULATEXT(J2)', 'ENCODEURL("a b&c/d")', 'DISC(E1,E3,97.975,100)', 'INTRATE(E1,E3,1000000,1014420,2)',
    'RECEIVED(E1,E3,1000000,0.0575,2)', 'PRICEDISC(E1,E3,0.0525,100,2)', 'YIELDDISC(E1,E3,99.795,100,2)',
    'TBILLYIELD(E1,E1+100,98.45)', 'TBILLEQ(E1,E1+100,0.0914)',
    'VDB(2400,300,10,0,1)', 'VDB(2400,300,10,6,10)', 'VDB(2400,300,10,6,10,1.5,TRUE)', 'VDB(2400,300,10,2,5,2)',
    # edges of the common ones
    'PROPER("3rd-party o\'brien x2y")', 
    'SWITCH("B","a",1,"b",2)', 'SWITCH(A2,1,"one",2,"two")', 'IFS(A1>5,"big",TRUE,"small")', 'LOOKUP("c",B1:B6,A1:A6)',
    'HLOOKUP("bb",G1:I2,2,TRUE)', 'WEEKNUM(E1,11)', 'WEEKNUM(E1,13)', 'WEEKNUM(E1,17)',
    'WORKDAY(E3,-20,E1:E2)', 'WORKDAY.INTL(E1,-7,11)', 'NETWORKDAYS.INTL(E3,E1,1,E2)', 'YEARFRAC(DATE(2023,2,28),DATE(2024,2,29),0)',
    'YEARFRAC(DATE(2020,2,29),DATE(2021,2,28),1)', 'YEARFRAC(DATE(2019,12,31),DATE(2020,12,31),1)',
    'YEARFRAC(DATE(2020,1,31),DATE(2020,3,31),4)', 'YEARFRAC(DATE(2024,3,31),DATE(2024,1,31),2)',
    'AVERAGEIFS(A1:A6,B1:B6,"?")', 'MAXIFS(C1:C6,A1:A6,">1",A1:A6,"<6")', 'RANK.AVG(4,{1,4,4,4,9},1)',
    'PERCENTRANK.INC(C1:C6,8,2)', 'PERCENTRANK(A1:A6,3.3,4)', 'QUARTILE.INC(C1:C6,3)', 'FORECAST.LINEAR(2.5,C1:C6,A1:A6)',
    'TEXTJOIN("|",TRUE,1.5,A1:A2)', 'CONCAT(1/4,"x")', 'TEXT(E1,"mmm d, yyyy")', 'TEXT(0.75,"h:mm AM/PM")',
    'TEXT(E3,"dddd")', '"1:30"*1', '"15:43:09"+0', 'TEXT(E1,"hh:mm")+0', 'TEXT(1234.5,"#,##0.0")', 'TRIMMEAN(A1:A6,0.5)', 'DB(10000,1000,5,6,3)', 'DDB(10000,1000,5,3,1.5)', 'IPMT(0.01,2,12,1000,0,1)',
    'PPMT(0.01,2,12,1000,0,1)', 'FV(0.01,12,-100,-1000,1)', 'PV(0.01,12,-100,500,1)', 
    'NPV(0.05,A1:A3,,4)', 'IRR({-100,50,60},0.5)', 'XNPV(0.05,{-1000,600,600},{45000,45180,45365})',
    'XIRR({-1000,600,600},{45000,45180,45365})', 'TEXT(WORKDAY(45000,3),"yyyy-mm-dd")', 'FIXED(-0.005,2)',
    'FIXED(1E+16,0)', 'ROMAN(0)', 'CODE(" ")', 'MODE(A1:A6,2,3,3)', 'GCD(0,0)', 'LCM(1.9,2.9)', 'COMBIN(5.9,2.1)',
    'FACT(0)', 'COVARIANCE.P(A1:A6,C1:C6)', 'STDEVPA(A1:B3)', 'VARA(A1:B3)',
    # the functions computed before, at their edges
    'MATCH(3,{9,7,5,3,1},-1)', 'MATCH("b*",B1:B6,0)', 'MATCH(4.5,A1:A6)', 'MATCH(4.5,A1:A6,1)', 
    'SUM(INDEX(A1:C6,2,0))', 'SUM(OFFSET(A1,1,0,3,1))', 'OFFSET(A1,2,2)', 'CHOOSE(3,"a","b","c")', 'ROWS(A1:C6)',
    'COLUMN(C5)', 'FIND("d","abcdabcd",5)', 'SEARCH("B?","aabbcc")', 'VALUE("1,234.5")', 'VALUE("12%")', 'VALUE("$5")',
    'LEN(1234.5)', 'EXACT("a","a ")', 'MID("abcdef",3,10)', 'LEFT(1234,2)', 'RIGHT("abc",0)', 'REPT("-",0)',
    'TRIM("  a  b  ")', 'SUBSTITUTE("a-b-c","-","+",2)', 'MOD(-7.5,2)', 'MOD(7,-2.5)',
    'INT(-0.5)', 'ROUND(-2.5,0)', 'ROUNDUP(2.01,-1)', 'ROUNDDOWN(-2.99,0)', 'MROUND(7.5,2)', 'CEILING(-2.5,-2)',
    'FLOOR(-2.5,-2)', 'SUMPRODUCT(A1:A3,C1:C3,A4:A6)', 'SUMIFS(C1:C6,A1:A6,">=2",A1:A6,"<=4")', 'COUNTIFS(A1:A6,">2",B1:B6,"<>")',
    'COUNTIF(B1:B6,"*")', 'COUNTIF(B1:B6,"")', 'SUMIF(A1:A6,"<>3")', 'MEDIAN(A1:A6,100)', 'RANK(2,{3,2,2,1})',
    'RANK(2,{3,2,2,1},1)', 'DATEDIF(DATE(2019,5,15),DATE(2024,2,10),"YD")',
    'DATEDIF(DATE(2019,5,15),DATE(2024,2,10),"YM")', 'WEEKDAY(E1,2)', 'WEEKDAY(E1,3)', 'WEEKDAY(E1,11)', 'WEEKDAY(E1,16)',
    'EDATE(DATE(2024,1,31),1)', 'EOMONTH(DATE(2024,3,15),-13)', 'NETWORKDAYS(E1,E3,E2)', 'TIME(25,70,70)',
    'HOUR(0.99999)', 'MINUTE("12:34")', 'DATEVALUE("2024-02-29")', 'DATEVALUE("March 5, 2024")', 'YEAR(E3)',
    'IFERROR(1/0,"x")', 'IFNA(NA(),1)', 'VALUE("3/15/2024")', 'YEAR("2024-06-30")', 'DAY("5-Mar-2024")',
    'DATEVALUE("Mar 2024")', 'TIMEVALUE("2024-01-05 13:30")', 'WEEKDAY(E1,12)', 'WEEKDAY(E1,17)', 'ISBLANK(Z9)', 'ISNUMBER("1")', 'ISTEXT(1)', 'N("5")', 'N(E1)',
    'PMT(0.05/12,60,-20000,0,1)', 'NPER(0.05/12,-500,20000,0,1)', 'TEXT(0.5,"0%")', 'TEXT(-1234.5,"$#,##0.00;($#,##0.00)")',
    'TEXT(1234567,"0.0,,")', 'TEXT(E1,"dd/mm/yy")', 'TEXT(E1,"mmmm")', 'TEXT(0.3,"# ?/?")', 'DAY(E3)', 'MONTH(E1)',
    # arrays, read through INDEX and SUMPRODUCT
    'INDEX(LINEST(C1:C6,A1:A6),1,1)', 'INDEX(LINEST(C1:C6,A1:A6),1,2)', 'INDEX(LINEST(C1:C6,A1:A6,TRUE,TRUE),3,1)',
    'INDEX(LINEST(C1:C6,A1:A6,TRUE,TRUE),2,1)', 'INDEX(LINEST(C1:C6,N1:O6),1,1)', 'INDEX(LINEST(C1:C6,N1:O6),1,2)',
    'INDEX(LINEST(C1:C6,N1:O6),1,3)', 'INDEX(LINEST(C1:C6,N1:O6,TRUE,TRUE),4,2)', 'INDEX(LINEST(C1:C6,N1:O6,TRUE,TRUE),5,1)',
    'INDEX(LINEST(C1:C6,A1:A6,FALSE),1,1)', 'INDEX(LOGEST(C1:C6,A1:A6),1,1)', 'INDEX(TREND(C1:C6,A1:A6,{7;8}),2,1)',
    'INDEX(GROWTH(C1:C6,A1:A6,{7;8}),1,1)', 'INDEX(FREQUENCY(A1:A6,{2;4}),3,1)', 'INDEX(FREQUENCY(A1:A6,{2;4}),1,1)',
    'INDEX(MMULT({1,2;3,4},{5;6}),2,1)', 'INDEX(MINVERSE({4,7;2,6}),1,1)', 'INDEX(MUNIT(3),2,2)',
    'INDEX(TRANSPOSE(A1:A3),1,3)', 'SUMPRODUCT(MMULT({1,2;3,4},{1;1}))', 'INDEX(MODE.MULT(1,2,2,3,3),2,1)',
    # bonds
    'COUPPCD(DATE(2011,1,25),DATE(2011,11,15),2,1)', 'COUPNCD(DATE(2011,1,25),DATE(2011,11,15),2,1)',
    'COUPNUM(DATE(2007,1,25),DATE(2008,11,15),2,1)', 'COUPDAYBS(DATE(2011,1,25),DATE(2011,11,15),2,1)',
    'COUPDAYS(DATE(2011,1,25),DATE(2011,11,15),2,1)', 'COUPDAYSNC(DATE(2011,1,25),DATE(2011,11,15),2,1)',
    'COUPDAYBS(DATE(2011,1,25),DATE(2011,11,30),4,0)', 'COUPDAYSNC(DATE(2011,1,25),DATE(2011,11,30),4,0)',
    'PRICE(DATE(2008,2,15),DATE(2017,11,15),0.0575,0.065,100,2,0)', 'PRICE(DATE(2008,2,15),DATE(2008,11,15),0.0575,0.065,100,2,1)',
    'YIELD(DATE(2008,2,15),DATE(2016,11,15),0.0575,95.04287,100,2,0)', 'YIELD(DATE(2008,2,15),DATE(2008,11,15),0.0575,99.5,100,2,3)',
    'ACCRINT(DATE(2008,3,1),DATE(2008,8,31),DATE(2008,5,1),0.1,1000,2,0)', 'ACCRINTM(DATE(2008,4,1),DATE(2008,6,15),0.1,1000,3)',
    'PRICEMAT(DATE(2008,2,15),DATE(2008,4,13),DATE(2007,11,11),0.061,0.061,0)',
    'YIELDMAT(DATE(2008,3,15),DATE(2008,11,3),DATE(2007,11,8),0.0625,100.0123,0)',
    # complex numbers; of a secant and a cotangent one part, as their last
    # digits differ between spreadsheets
    'COMPLEX(3,-4)', 'COMPLEX(0,1,"j")', 'COMPLEX(2,0)', 'IMREAL("3-4i")', 'IMAGINARY("-i")', 'IMABS("3+4i")',
    'IMARGUMENT("1+i")', 'IMCONJUGATE("3+4i")', 'IMSUM("3+4i","5-3i")', 'IMSUB("13+4j","5+3j")',
    'IMPRODUCT("3+4i","5-3i",2)', 'IMDIV("-238+240i","10+24i")', 'IMPOWER("2+3i",3)', 'IMSQRT("1+i")',
    'IMEXP("1+i")', 'IMLN("3+4i")', 'IMLOG10("3+4i")', 'IMLOG2("3+4i")', 'IMSIN("4+3i")', 'IMCOS("1+i")',
    'IMTAN("4+3i")', 'IMSINH("4+3i")', 'IMCOSH("4+3i")', 'IMREAL(IMSEC("4+3i"))', 'IMAGINARY(IMCOT("4+3i"))', 'IMABS("1e2i")',
    # date and time
    'WORKDAY(E1,10)', 'WORKDAY(E1,-3,E2:E3)', 'WORKDAY.INTL(E1,5,7)', 'WORKDAY.INTL(E1,5,"0000011")',
    'NETWORKDAYS.INTL(E1,E3,11)', 'NETWORKDAYS.INTL(E1,E3,"1010100")', 'WEEKNUM(E1)', 'WEEKNUM(E2,2)',
    'WEEKNUM(E3,21)', 'ISOWEEKNUM(E2)', 'DAYS(E3,E1)', 'DAYS360(E1,E3)', 'DAYS360(DATE(2020,1,31),DATE(2020,3,31),TRUE)',
    'DAYS360(DATE(2023,2,28),DATE(2024,2,29))', 'DAYS360(DATE(2024,2,29),DATE(2024,3,31))', 'DAYS360(DATE(2024,1,15),DATE(2024,2,29))',
    'COUPDAYBS(DATE(2024,2,29),DATE(2026,8,31),2,0)',
    'YEARFRAC(E1,E3)', 'YEARFRAC(E1,E3,1)', 'YEARFRAC(E1,E3,3)', 'YEARFRAC(DATE(2019,3,1),DATE(2024,2,29),1)',
    'TIMEVALUE("6:30 PM")', 'TIMEVALUE("13:45:30")',
    # financial
    'FV(0.05/12,60,-200,-1000)', 'FV(0.06,10,-100,0,1)', 'PV(0.08/12,240,-500)', 'PV(0,12,-100)',
    'NPV(0.1,F2:F6)', 'NPV(0.08,-1000,300,400,500)', 'IRR(F1:F6)', 'IRR(F1:F3)', 'RATE(48,-200,8000)',
    'RATE(10,-100,1000,0,1)', 'IPMT(0.1/12,3,36,8000)', 'PPMT(0.1/12,3,36,8000)', 'IPMT(0.05,1,10,1000,0,1)',
    'CUMIPMT(0.09/12,360,125000,13,24,0)', 'CUMPRINC(0.09/12,360,125000,13,24,0)', 'ISPMT(0.1,1,3,8000)',
    'SLN(30000,7500,10)', 'SYD(30000,7500,10,2)', 'DB(1000000,100000,6,1,7)', 'DB(1000000,100000,6,7,7)',
    'DDB(2400,300,10,2)', 'DDB(2400,300,10,10)', 'EFFECT(0.0525,4)', 'NOMINAL(0.053543,4)',
    'MIRR(F1:F6,0.1,0.12)', 'FVSCHEDULE(1,{0.09,0.11,0.1})', 'PDURATION(0.025,2000,2200)', 'RRI(96,10000,11000)',
    'XNPV(0.09,F1:F3,E1:E3)', 'XIRR(F1:F3,E1:E3)',
]


def main():
    tmp = tempfile.mkdtemp()
    wb = openpyxl.Workbook()
    ws = wb.active
    ws.title = 'Calc'
    for i, v in enumerate([1, 2, 3, 4, 5, 6]):
        ws.cell(i + 1, 1, v)
    for i, v in enumerate(['a', 'b', '', 'd', 'e', 'f']):
        if v:
            ws.cell(i + 1, 2, v)
    for i, v in enumerate([2.5, 4, 7.5, 8, 11, 12.5]):
        ws.cell(i + 1, 3, v)
    for i, v in enumerate([datetime.date(2024, 1, 8), datetime.date(2024, 1, 10), datetime.date(2024, 12, 30)]):
        ws.cell(i + 1, 5, v)
    for i, v in enumerate([-1000, 300, 420, 380, 250, 100]):
        ws.cell(i + 1, 6, v)
    for c, (head, low, num) in enumerate([('a', 1, 1), ('b', 2, 2), ('c', 3, 3)]):
        ws.cell(1, 7 + c, head)
        ws.cell(2, 7 + c, low * 10)
        ws.cell(3, 7 + c, num)
        ws.cell(4, 7 + c, 'n%d' % num)
    # Criteria: a > 5 on one row, b < 3 on the next (either holds); c
    # beginning with "n".
    ws['K1'], ws['K2'], ws['L1'], ws['L3'] = 'a', '>5', 'b', '<3'
    ws['M1'], ws['M2'] = 'c', 'n'
    # Two variables to fit on.
    for i, (n, o) in enumerate([(1, 2), (2, 1), (3, 4), (4, 3), (5, 6), (7, 5)]):
        ws.cell(i + 1, 14, n)
        ws.cell(i + 1, 15, o)
    # Numbers with an error among them.
    ws['J1'], ws['J2'], ws['J3'], ws['J4'] = 5, '=1/0', 7, 2
    row = 10
    for f in FUNCS:
        f = re.sub(r'([A-Z][A-Z0-9.]*)\(', lambda m: ('_xlfn.' if m.group(1).lower() in NEWER else '') + m.group(0), f)
        ws.cell(row, 4, '=' + f)
        row += 1
    src = os.path.join(tmp, 'written.xlsx')
    wb.save(src)
    out = os.path.join(tmp, 'out')
    os.mkdir(out)
    subprocess.run(['soffice', '-env:UserInstallation=file://' + os.path.join(tmp, 'lo'), '--headless',
                    '--convert-to', 'xlsx:Calc MS Excel 2007 XML', '--outdir', out, src], check=True,
                   stdout=subprocess.DEVNULL)
    shutil.copy(os.path.join(out, 'written.xlsx'), 'functions.xlsx')
    shutil.rmtree(tmp)


if __name__ == '__main__':
    main()
