#pragma once
// Number types of the engine: the 80-bit extended real of x86-64 where masses
// and probabilities are summed, doubles for per-atom caches and relative values.

namespace MS {}
using Extended = long double;
