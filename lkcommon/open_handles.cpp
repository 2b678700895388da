/*
 * Keeps the record in a vector searched linearly; because Add never stores a duplicate, Remove
 * erasing the first match forgets the handle entirely.
 */
#include "open_handles.h"

#include <algorithm>
#include <new>

namespace lk {

bool OpenHandles::Add(LK_HANDLE handle) noexcept {
    // Re-adding a recorded handle succeeds without a second entry.
    if (Contains(handle)) {
        return true;
    }
    try {
        handles_.push_back(handle);
    } catch (const std::bad_alloc&) {
        return false;
    }
    return true;
}

bool OpenHandles::Remove(LK_HANDLE handle) noexcept {
    auto found = std::find(handles_.begin(), handles_.end(), handle);
    if (found == handles_.end()) {
        return false;
    }
    handles_.erase(found);
    return true;
}

bool OpenHandles::Contains(LK_HANDLE handle) const noexcept {
    return std::find(handles_.begin(), handles_.end(), handle) != handles_.end();
}

} // namespace lk
