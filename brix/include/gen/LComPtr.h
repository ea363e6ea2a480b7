// Holders of references to COM objects (streams, GDI+ and imaging objects):
// whoever holds the reference releases it, on every way out of a function.
#pragma once

// Holds one reference to a counted object and releases it when the holder
// goes, is reset or is given another object. Moves hand the reference on;
// copies are not allowed, since they would need an AddRef nobody asked for.
template <class T>
class LComPtr {
 public:
  LComPtr() = default;
  // Takes over a reference the caller owns (a new object's first one).
  explicit LComPtr(T* object) : object_(object) {}
  ~LComPtr() { Reset(); }
  LComPtr(const LComPtr&) = delete;
  LComPtr& operator=(const LComPtr&) = delete;
  LComPtr(LComPtr&& other) noexcept : object_(other.Detach()) {}
  LComPtr& operator=(LComPtr&& other) noexcept {
    if (this != &other) Reset(other.Detach());
    return *this;
  }

  T* Get() const { return object_; }
  T* operator->() const { return object_; }
  explicit operator bool() const { return object_ != nullptr; }

  // Releases the held object and takes over the reference of `object`.
  void Reset(T* object = nullptr) {
    T* old = object_;
    object_ = object;
    if (old) old->Release();
  }
  // Hands the reference to the caller, who then releases it.
  T* Detach() {
    T* object = object_;
    object_ = nullptr;
    return object;
  }
  // Releases the held object and answers the empty slot, for a function that
  // hands out a reference through a T** parameter.
  T** Receive() {
    Reset();
    return &object_;
  }

 private:
  T* object_ = nullptr;
};

// Releases the counted object a plain holder points to and clears the holder.
template <class T>
void ReleaseRef(T*& holder) {
  if (holder) holder->Release();
  holder = nullptr;
}
