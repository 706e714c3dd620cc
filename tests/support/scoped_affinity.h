// Narrows the processors the process may run on for a test, and widens them again after it.
#pragma once

namespace veridune::testing {

class ScopedAffinity {
 public:
  // The first count processors of those the process may run on now (Linux: the calling
  // thread's, which the process's later threads inherit; Windows: the process's).
  explicit ScopedAffinity(int count);
  ~ScopedAffinity();
  ScopedAffinity(const ScopedAffinity&) = delete;
  ScopedAffinity& operator=(const ScopedAffinity&) = delete;

  // False when there were fewer than count processors, or the system refused: nothing changed.
  bool narrowed() const { return narrowed_; }

 private:
  bool narrowed_ = false;
  unsigned long long saved_ = 0;  // Windows: the process's mask before
};

}  // namespace veridune::testing
