// The handles a link library has opened and not yet closed. A handle that is
// not on this record is none of the library's business: LK_Close leaves it
// alone (the number may well be another descriptor of the process, or one the
// library closed and the process has reused since), and the calls that work
// on a link fail on it as on a closed link. Each library keeps its own
// record; callers serialise all calls, so the record takes no lock.
#ifndef LKCOMMON_OPEN_HANDLES_H
#define LKCOMMON_OPEN_HANDLES_H

#include "lk/lk.h"

#include <vector>

namespace lk {

class OpenHandles {
  public:
    // Records HANDLE; false, with nothing recorded, when memory runs out.
    bool Add(LK_HANDLE handle) noexcept;
    // Forgets HANDLE; false when it was not on the record.
    bool Remove(LK_HANDLE handle) noexcept;
    bool Contains(LK_HANDLE handle) const noexcept;

  private:
    std::vector<LK_HANDLE> handles_; // a program holds one or two links
};

} // namespace lk

#endif // LKCOMMON_OPEN_HANDLES_H
