/*
 * Builds number-series puzzles: make_series draws its parameters from the caller's generator and
 * fills the shown terms, the true next term, a text for the rule and a next term from a plausible
 * wrong rule. join_series turns the shown terms into a comma-separated string. Every draw advances
 * the caller's mt19937, so the same seed and the same sequence of kinds give the same series.
 */
#pragma once
// Number series with a computed next term, shared by cards and questions.
#include <random>
#include <string>
#include <vector>

namespace dz::seed {

struct Series {
  std::vector<long long> shown;
  // Set in every branch of make_series.
  long long next;
  std::string rule;           // explanation
  long long wrong_rule_next;  // a plausible mistake, for distractors
};

inline Series make_series(std::mt19937& rng, int kind) {
  // Draws an int in the closed range [lo, hi]; each value is then widened to long long.
  auto pick = [&](int lo, int hi) { return std::uniform_int_distribution<int>(lo, hi)(rng); };
  Series s;
  // A negative kind gives a negative remainder, so kinds -1 to -5 all fall to the default branch.
  switch (kind % 6) {
    case 0: {  // arithmetic
      long long a = pick(2, 40), d = pick(3, 15);
      for (int i = 0; i < 5; i++) s.shown.push_back(a + i * d);
      s.next = a + 5 * d;
      // With a = 10 and d = 4 the terms are 10, 14, 18, 22, 26, the next term is 30 and the wrong
      // one is 34.
      s.wrong_rule_next = s.next + d;
      s.rule = "Each term adds " + std::to_string(d) + ".";
      break;
    }
    case 1: {  // geometric
      long long a = pick(1, 6), r = pick(2, 4);
      long long t = a;
      // The increment runs after each push, so t leaves the loop as a*r^5. With a = 3 and r = 2
      // the terms are 3, 6, 12, 24, 48, the next term is 96 and the wrong one is 48 + 24 = 72.
      for (int i = 0; i < 5; i++, t *= r) s.shown.push_back(t);
      s.next = t;
      s.wrong_rule_next = s.shown.back() + (s.shown[4] - s.shown[3]);
      s.rule = "Each term is multiplied by " + std::to_string(r) + ".";
      break;
    }
    case 2: {  // squares with an offset
      long long start = pick(2, 9), off = pick(-3, 5);
      for (int i = 0; i < 5; i++) s.shown.push_back((start + i) * (start + i) + off);
      s.next = (start + 5) * (start + 5) + off;
      s.wrong_rule_next = s.next + 2;
      s.rule = "The terms are n<sup>2</sup> " + std::string(off < 0 ? "- " : "+ ") +
               std::to_string(off < 0 ? -off : off) + " for n = " + std::to_string(start) + ", " +
               std::to_string(start + 1) + ", ...";
      break;
    }
    case 3: {  // second differences constant
      // With a = 5, d = 2 and k = 3 the terms are 5, 7, 12, 20, 31, the next term is 45 and the
      // wrong one is 42, which repeats the last difference.
      long long a = pick(1, 20), d = pick(1, 6), k = pick(1, 4);
      long long t = a, diff = d;
      for (int i = 0; i < 5; i++) {
        s.shown.push_back(t);
        t += diff;
        diff += k;
      }
      s.next = t;
      s.wrong_rule_next = t - k;
      s.rule = "The differences grow by " + std::to_string(k) + " each step (" + std::to_string(d) +
               ", " + std::to_string(d + k) + ", " + std::to_string(d + 2 * k) + ", ...).";
      break;
    }
    case 4: {  // Fibonacci-like
      long long a = pick(1, 9), b = pick(2, 12);
      s.shown = {a, b};
      // This branch shows six terms, not five. With a = 2 and b = 3 the terms are 2, 3, 5, 8, 13,
      // 21 and the next term is 34.
      while (s.shown.size() < 6)
        s.shown.push_back(s.shown[s.shown.size() - 1] + s.shown[s.shown.size() - 2]);
      s.next = s.shown[4] + s.shown[5];
      s.wrong_rule_next = s.shown[5] + (s.shown[5] - s.shown[4]);
      s.rule = "Each term is the sum of the two before it.";
      break;
    }
    default: {  // multiply then add
      long long a = pick(1, 5), m = 2, c = pick(1, 5);
      long long t = a;
      for (int i = 0; i < 5; i++) {
        s.shown.push_back(t);
        t = t * m + c;
      }
      s.next = t;
      // The wrong answer leaves out the added c. With a = 1 and c = 3 the terms are 1, 5, 13, 29,
      // 61, the next term is 125 and the wrong one is 122.
      s.wrong_rule_next = t - c;
      s.rule = "Each term is doubled and then " + std::to_string(c) + " is added.";
      break;
    }
  }
  return s;
}

inline std::string join_series(const std::vector<long long>& v) {
  std::string out;
  // The separator is skipped only before the first term; an empty vector gives "".
  for (auto x : v) out += (out.empty() ? "" : ", ") + std::to_string(x);
  return out;
}

}  // namespace dz::seed
