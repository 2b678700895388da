/*
 * Resets the image to erased bytes with no page flagged, and counts flagged pages by summing their
 * 0/1 flags.
 */
#include "firmware/flash_image.h"

#include <numeric>

namespace pw {

void FlashImage::Clear() {
    flashImage.fill(kErasedByte);
    pagePresent.fill(0);
}

uint32_t FlashImage::PresentPageCount() const {
    return std::accumulate(pagePresent.begin(), pagePresent.end(), uint32_t{0});
}

} // namespace pw
