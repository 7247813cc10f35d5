/*
 * Cuts the endings off one English word in place, running a fixed sequence of steps over a small
 * state that points into the caller's buffer. A suffix test that succeeds leaves j on the last
 * letter before the suffix, and the measure, the vowel test and the replacement after it all read
 * that j, so each test must come right before its use. The word can grow back by a letter within a
 * step but never past its starting length. The steps move only k, and the closing zero is written
 * once, after the last of them.
 */
#include "Qestra/xqd/xqstem.h"

#include <cstring>

namespace kyv::Qestra {
namespace {

// The stemmer's working state: b[0..k] is the word, j marks the end of the
// stem being tested.
struct Stemmer {
  char* b;
  int k;
  int j;

  // A y is a consonant at the start of the word or after a vowel, and a vowel after a consonant:
  // in "toy" it is a consonant, in "sky" a vowel.
  bool Cons(int i) const {
    switch (b[i]) {
      case 'a': case 'e': case 'i': case 'o': case 'u': return false;
      case 'y': return i == 0 ? true : !Cons(i - 1);
      default: return true;
    }
  }

  // The number of vowel-consonant sequences in b[0..j].
  int M() const {
    // Leading consonants and trailing vowels add nothing: "tree" gives 0, "connect" gives 2 (o-nn,
    // e-ct). With j at -1, an empty stem, the answer is 0.
    int n = 0, i = 0;
    for (;;) {
      if (i > j) return n;
      if (!Cons(i)) break;
      ++i;
    }
    ++i;
    for (;;) {
      for (;;) {
        if (i > j) return n;
        if (Cons(i)) break;
        ++i;
      }
      ++i;
      ++n;
      for (;;) {
        if (i > j) return n;
        if (!Cons(i)) break;
        ++i;
      }
      ++i;
    }
  }

  bool VowelInStem() const {
    for (int i = 0; i <= j; ++i) {
      if (!Cons(i)) return true;
    }
    return false;
  }

  bool DoubleC(int i) const { return i >= 1 && b[i] == b[i - 1] && Cons(i); }

  // Consonant-vowel-consonant ending at i, the last not w, x or y.
  bool Cvc(int i) const {
    // Marks short stems whose final e matters: true for "hop" and "fil", false for "snow" and
    // "box".
    if (i < 2 || !Cons(i) || Cons(i - 1) || !Cons(i - 2)) return false;
    const char ch = b[i];
    return ch != 'w' && ch != 'x' && ch != 'y';
  }

  bool Ends(const char* s) {
    const int length = int(std::strlen(s));
    // Keeps the comparison from starting before the buffer. A failed test leaves j as it was; a
    // suffix that is the whole word sets it to -1.
    if (length > k + 1) return false;
    if (std::memcmp(b + k - length + 1, s, size_t(length)) != 0) return false;
    j = k - length;
    return true;
  }

  void SetTo(const char* s) {
    const int length = int(std::strlen(s));
    std::memmove(b + j + 1, s, size_t(length));
    k = j + length;
  }

  void R(const char* s) {
    if (M() > 0) SetTo(s);
  }

  void Step1ab() {
    if (b[k] == 's') {
      if (Ends("sses")) k -= 2;
      else if (Ends("ies")) SetTo("i");
      else if (b[k - 1] != 's') --k;
    }
    // Tested before "ed" so that "feed" is caught here and stays, its stem "f" having measure 0,
    // instead of becoming "fe". "agreed" becomes "agree".
    if (Ends("eed")) {
      if (M() > 0) --k;
    } else if ((Ends("ed") || Ends("ing")) && VowelInStem()) {
      k = j;
      if (Ends("at")) SetTo("ate");
      else if (Ends("bl")) SetTo("ble");
      else if (Ends("iz")) SetTo("ize");
      else if (DoubleC(k)) {
        // Both letters are the same, so one is dropped and then put back for l, s and z: "hopping"
        // gives "hop", but "falling" keeps "fall".
        --k;
        const char ch = b[k];
        if (ch == 'l' || ch == 's' || ch == 'z') ++k;
      } else if (M() == 1 && Cvc(k)) {
        // The failed tests above left j equal to k, so the measure covers all that remains and the
        // e is appended: "filing" becomes "fil", then "file".
        SetTo("e");
      }
    }
  }

  void Step1c() {
    if (Ends("y") && VowelInStem()) b[k] = 'i';
  }

  void Step2() {
    if (k < 1) return;
    // The letter before the last picks the few suffixes worth comparing. Within a case the first
    // match ends the chain even when R then changes nothing: "rational" matches "ational", its
    // stem "r" measures 0, and "tional" is not tried.
    switch (b[k - 1]) {
      case 'a':
        if (Ends("ational")) R("ate");
        else if (Ends("tional")) R("tion");
        break;
      case 'c':
        if (Ends("enci")) R("ence");
        else if (Ends("anci")) R("ance");
        break;
      case 'e':
        if (Ends("izer")) R("ize");
        break;
      case 'l':
        if (Ends("bli")) R("ble");
        else if (Ends("alli")) R("al");
        else if (Ends("entli")) R("ent");
        else if (Ends("eli")) R("e");
        else if (Ends("ousli")) R("ous");
        break;
      case 'o':
        // The longer suffix goes first: "organization" becomes "organize", where "ation" would
        // have made it "organizate".
        if (Ends("ization")) R("ize");
        else if (Ends("ation")) R("ate");
        else if (Ends("ator")) R("ate");
        break;
      case 's':
        if (Ends("alism")) R("al");
        else if (Ends("iveness")) R("ive");
        else if (Ends("fulness")) R("ful");
        else if (Ends("ousness")) R("ous");
        break;
      case 't':
        if (Ends("aliti")) R("al");
        else if (Ends("iviti")) R("ive");
        else if (Ends("biliti")) R("ble");
        break;
      case 'g':
        if (Ends("logi")) R("log");
        break;
      default: break;
    }
  }

  void Step3() {
    switch (b[k]) {
      case 'e':
        if (Ends("icate")) R("ic");
        else if (Ends("ative")) R("");
        else if (Ends("alize")) R("al");
        break;
      case 'i':
        if (Ends("iciti")) R("ic");
        break;
      case 'l':
        if (Ends("ical")) R("ic");
        else if (Ends("ful")) R("");
        break;
      case 's':
        if (Ends("ness")) R("");
        break;
      default: break;
    }
  }

  void Step4() {
    if (k < 1) return;
    // Each break leaves j at the end of the stem for the cut below the switch; a return keeps the
    // word whole.
    switch (b[k - 1]) {
      case 'a':
        if (Ends("al")) break;
        return;
      case 'c':
        if (Ends("ance") || Ends("ence")) break;
        return;
      case 'e':
        if (Ends("er")) break;
        return;
      case 'i':
        if (Ends("ic")) break;
        return;
      case 'l':
        if (Ends("able") || Ends("ible")) break;
        return;
      case 'n':
        if (Ends("ant") || Ends("ement") || Ends("ment") || Ends("ent")) break;
        return;
      case 'o':
        // The j test covers the word "ion" itself, where no letter precedes the suffix. "adoption"
        // loses it after t, "religion" keeps it after g.
        if (Ends("ion") && j >= 0 && (b[j] == 's' || b[j] == 't')) break;
        if (Ends("ou")) break;
        return;
      case 's':
        if (Ends("ism")) break;
        return;
      case 't':
        if (Ends("ate") || Ends("iti")) break;
        return;
      case 'u':
        if (Ends("ous")) break;
        return;
      case 'v':
        if (Ends("ive")) break;
        return;
      case 'z':
        if (Ends("ize")) break;
        return;
      default: return;
    }
    if (M() > 1) k = j;
  }

  void Step5() {
    // Measures the whole word, as a final e adds nothing to the count. "rate" keeps its e (measure
    // 1, "rat" is a short stem), while "cease" becomes "ceas".
    j = k;
    if (b[k] == 'e') {
      const int a = M();
      if (a > 1 || (a == 1 && !Cvc(k - 1))) --k;
    }
    if (b[k] == 'l' && DoubleC(k) && M() > 1) --k;
  }
};

}  // namespace

void stemWord(char* word) {
  if (!word) return;
  const int length = int(std::strlen(word));
  if (length < 3) return;
  // The whole word is checked before any edit, so one capital, digit or apostrophe leaves it
  // untouched, not half stemmed.
  for (int i = 0; i < length; ++i) {
    if (word[i] < 'a' || word[i] > 'z') return;  // only lower-case ASCII words have stems here
  }
  Stemmer s{word, length - 1, 0};
  s.Step1ab();
  // The first step can leave a single letter, as "ies" becomes "i"; the later steps are skipped
  // for it.
  if (s.k > 0) {
    s.Step1c();
    s.Step2();
    s.Step3();
    s.Step4();
    s.Step5();
  }
  word[s.k + 1] = 0;
}

}  // namespace kyv::Qestra
