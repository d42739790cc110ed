// Required: dereferences a widget or panel field that the screen layout must fill, and fails with
// a clear message naming the field when it was left empty. Used by the screen controllers.
// Threads: any (it touches nothing but its arguments).
#pragma once

#include <stdexcept>
#include <string>

namespace creel::screens_detail {

template <class T>
T& Required(T* field, const char* name) {
  if (field == nullptr)
    throw std::logic_error(std::string("the screen layout left ") + name + " empty");
  return *field;
}

}  // namespace creel::screens_detail
