// Storage of the simulator's shared arrays: 1-based (I,J,K) accessors over storage sized from the deck.
#pragma once

#include <cstddef>
#include <cstdint>
#include <stdexcept>
#include <string>
#include <vector>

namespace permsim {

// Thrown when a routine indexes outside an array: a fault of the program, never of the deck
// (decks are checked before any array is touched).
struct IndexFault : std::logic_error {
  using std::logic_error::logic_error;
};

[[noreturn]] void index_fault(const char* what, long i, long j, long k);

// Every accessor checks its indices when PERMSIM_CHECKED_ARRAYS is defined (Debug, sanitizer and
// fuzz builds, or on request); optimised builds index directly.
#ifdef PERMSIM_CHECKED_ARRAYS
inline constexpr bool kCheckedArrays = true;
#else
inline constexpr bool kCheckedArrays = false;
#endif

// A 1-based array of n reals or integers; I from 1 to n.
template <class T>
class Array1 {
 public:
  void resize(int n, T init = T{}) {
    n_ = n;
    v_.assign(static_cast<std::size_t>(n), init);
  }
  T& operator()(int i) { return v_[at(i)]; }
  const T& operator()(int i) const { return v_[at(i)]; }
  int size() const { return n_; }
  void fill(T x) { v_.assign(v_.size(), x); }
  // The n values in order, I = 1 first.
  T* data() { return v_.data(); }
  const T* data() const { return v_.data(); }

 private:
  std::size_t at(int i) const {
    if (kCheckedArrays && (i < 1 || i > n_)) index_fault("Array1", i, 0, 0);
    return static_cast<std::size_t>(i - 1);
  }
  int n_ = 0;
  std::vector<T> v_;
};

// A 1-based two-index array (I, J), I varying fastest.
template <class T>
class Array2 {
 public:
  void resize(int n1, int n2, T init = T{}) {
    n1_ = n1;
    n2_ = n2;
    v_.assign(static_cast<std::size_t>(n1) * static_cast<std::size_t>(n2), init);
  }
  // Grows the second extent or the first while keeping every (i, j) value already stored.
  void grow(int n1, int n2, T init = T{}) {
    if (n1 <= n1_ && n2 <= n2_) return;
    Array2 g;
    g.resize(n1 > n1_ ? n1 : n1_, n2 > n2_ ? n2 : n2_, init);
    for (int j = 1; j <= n2_; ++j)
      for (int i = 1; i <= n1_; ++i) g(i, j) = (*this)(i, j);
    *this = std::move(g);
  }
  T& operator()(int i, int j) { return v_[at(i, j)]; }
  const T& operator()(int i, int j) const { return v_[at(i, j)]; }
  int size1() const { return n1_; }
  int size2() const { return n2_; }
  void fill(T x) { v_.assign(v_.size(), x); }

 private:
  std::size_t at(int i, int j) const {
    if (kCheckedArrays && (i < 1 || i > n1_ || j < 1 || j > n2_)) index_fault("Array2", i, j, 0);
    return static_cast<std::size_t>(i - 1) + static_cast<std::size_t>(n1_) * static_cast<std::size_t>(j - 1);
  }
  int n1_ = 0, n2_ = 0;
  std::vector<T> v_;
};

// A 1-based three-index array (I, J, K), I varying fastest, then J, then K.
template <class T>
class Array3 {
 public:
  void resize(int n1, int n2, int n3, T init = T{}) {
    n1_ = n1;
    n2_ = n2;
    n3_ = n3;
    v_.assign(static_cast<std::size_t>(n1) * static_cast<std::size_t>(n2) * static_cast<std::size_t>(n3), init);
  }
  T& operator()(int i, int j, int k) { return v_[at(i, j, k)]; }
  const T& operator()(int i, int j, int k) const { return v_[at(i, j, k)]; }
  int size1() const { return n1_; }
  int size2() const { return n2_; }
  int size3() const { return n3_; }
  void fill(T x) { v_.assign(v_.size(), x); }
  // The values in storage order; the row (.., J, K) starts at offset(1, J, K) and runs over I.
  T* data() { return v_.data(); }
  const T* data() const { return v_.data(); }
  std::size_t offset(int i, int j, int k) const { return at(i, j, k); }

 private:
  std::size_t at(int i, int j, int k) const {
    if (kCheckedArrays && (i < 1 || i > n1_ || j < 1 || j > n2_ || k < 1 || k > n3_)) index_fault("Array3", i, j, k);
    return static_cast<std::size_t>(i - 1) +
           static_cast<std::size_t>(n1_) *
               (static_cast<std::size_t>(j - 1) + static_cast<std::size_t>(n2_) * static_cast<std::size_t>(k - 1));
  }
  int n1_ = 0, n2_ = 0, n3_ = 0;
  std::vector<T> v_;
};

// The six neighbour directions of a block, in their customary order:
// W (I-1), E (I+1), S (J-1), N (J+1), T (K-1, the layer above), B (K+1, the layer below).
namespace dir {
enum : int { W = 0, E = 1, S = 2, N = 3, T = 4, B = 5 };
}

}  // namespace permsim
