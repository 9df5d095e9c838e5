// An ordered list of DICOM images, items numbered from 1 as the workstation's callers count.
#pragma once

#include "dicomnet/DicomImage.h"

#include <memory>
#include <vector>

namespace torvelle {

class DicomImageList {
public:
    int count() const { return static_cast<int>(images_.size()); }
    // Item n, 1-based; null when n is out of range.
    std::shared_ptr<DicomImage> item(int n) const {
        return n >= 1 && n <= count() ? images_[static_cast<size_t>(n - 1)] : nullptr;
    }
    void add(std::shared_ptr<DicomImage> image) {
        if (image)
            images_.push_back(std::move(image));
    }
    // Removes item n (1-based); out of range does nothing.
    void remove(int n) {
        if (n >= 1 && n <= count())
            images_.erase(images_.begin() + (n - 1));
    }
    void clear() { images_.clear(); }
    bool empty() const { return images_.empty(); }
    auto begin() const { return images_.begin(); }
    auto end() const { return images_.end(); }

private:
    std::vector<std::shared_ptr<DicomImage>> images_;
};

} // namespace torvelle
