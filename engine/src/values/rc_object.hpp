// Base of every shared value payload: a plain (non-atomic) reference count, since one engine runs on one
// thread.
#pragma once

#include <cstdint>

namespace duru {

struct RcObject {
  std::uint32_t refs = 1;
};

// An owning handle to a shared payload of type T (T derives from RcObject). Copies share the payload.
template <class T>
class Rc {
 public:
  Rc() = default;
  // Takes over a payload whose count already includes this reference.
  static Rc adopt(T* p) {
    Rc r;
    r.p_ = p;
    return r;
  }
  template <class... A>
  static Rc make(A&&... args) {
    return adopt(new T(static_cast<A&&>(args)...));
  }
  Rc(const Rc& o) : p_(o.p_) {
    if (p_) ++p_->refs;
  }
  Rc(Rc&& o) noexcept : p_(o.p_) { o.p_ = nullptr; }
  Rc& operator=(const Rc& o) {
    if (o.p_) ++o.p_->refs;
    reset();
    p_ = o.p_;
    return *this;
  }
  Rc& operator=(Rc&& o) noexcept {
    if (this != &o) {
      reset();
      p_ = o.p_;
      o.p_ = nullptr;
    }
    return *this;
  }
  ~Rc() { reset(); }
  void reset() {
    if (p_ && --p_->refs == 0) delete p_;
    p_ = nullptr;
  }
  T* get() const { return p_; }
  T* operator->() const { return p_; }
  T& operator*() const { return *p_; }
  explicit operator bool() const { return p_ != nullptr; }
  // Releases ownership without touching the count.
  T* release() {
    T* p = p_;
    p_ = nullptr;
    return p;
  }

 private:
  T* p_ = nullptr;
};

}  // namespace duru
