// SPDX-License-Identifier: MIT
#include "Icons.h"

#include <afx/Resources.h>
#include <afx/res/IconGroup.h>

#include <QBuffer>
#include <QByteArray>
#include <QImageReader>
#include <QPixmap>

#include <cstdio>
#include <map>
#include <memory>
#include <mutex>

namespace afx::detail {

namespace {

// Turns icon groups of the registered resources into decoded images and hands them out as opaque
// handles. LoadGroup joins a group and its images into an .ico file in memory, which Qt's reader
// then splits into QImages. A handle is the address of an IconData owned by the cache in
// LoadResourceIcon. Nothing is removed from that cache, so handles stay valid and callers must not
// free them.
struct IconData {
    std::vector<QImage> images;
};

std::vector<QImage> DecodeIco(const std::vector<std::uint8_t>& ico) {
    QByteArray bytes(reinterpret_cast<const char*>(ico.data()), static_cast<qsizetype>(ico.size()));
    QBuffer buffer(&bytes);
    buffer.open(QIODevice::ReadOnly);
    QImageReader reader(&buffer, "ico");
    std::vector<QImage> images;
    int count = reader.imageCount();
    for (int i = 0; i < count; ++i) {
        // A failed jump ends the loop but keeps the images read so far, while an image that can't
        // be decoded is only left out.
        if (!reader.jumpToImage(i))
            break;
        QImage image = reader.read();
        if (!image.isNull())
            images.push_back(image);
    }
    return images;
}

std::unique_ptr<IconData> LoadGroup(unsigned id) {
    try {
        std::vector<res::ResEntry> entries = res::ParseResFile(RegisteredResourceBlob());
        const res::ResEntry* group =
            res::FindResource(entries, res::ResId::Ordinal(res::kTypeGroupIcon),
                              res::ResId::Ordinal(static_cast<std::uint16_t>(id)));
        if (!group)
            return nullptr;
        std::vector<std::uint8_t> ico = res::BuildIcoFile(
            res::ParseIconGroup(group->data),
            [&](std::uint16_t iconId) -> std::optional<res::Bytes> {
                const res::ResEntry* image = res::FindResource(
                    entries, res::ResId::Ordinal(res::kTypeIcon), res::ResId::Ordinal(iconId));
                if (!image)
                    return std::nullopt;
                return image->data;
            });
        auto data = std::make_unique<IconData>();
        data->images = DecodeIco(ico);
        // A group without a single usable image counts as a failure, so a non-null handle has at
        // least one.
        if (data->images.empty()) {
            (void)std::fprintf(stderr, "framework: icon %u: no image could be decoded\n", id);
            return nullptr;
        }
        return data;
    } catch (const res::FormatError& error) {
        (void)std::fprintf(stderr, "framework: icon %u: %s\n", id, error.what());
        return nullptr;
    }
}

} // namespace

HICON LoadResourceIcon(unsigned id) {
    static std::mutex mutex;
    static std::map<unsigned, std::unique_ptr<IconData>> loaded;
    // Held while loading too, so two threads asking for the same id decode it only once.
    std::lock_guard lock(mutex);
    auto found = loaded.find(id);
    if (found == loaded.end())
        found = loaded.emplace(id, LoadGroup(id)).first;
    // The map holds pointers, so the address given out does not change as more icons are added.
    return reinterpret_cast<HICON>(found->second.get());
}

const std::vector<QImage>* IconImages(HICON icon) {
    return icon ? &reinterpret_cast<const IconData*>(icon)->images : nullptr;
}

QIcon MakeIcon(HICON big, HICON small) {
    QIcon icon;
    // A null handle adds nothing, and two of them give an empty icon. Pixmaps are made only here,
    // since QPixmap is tied to the GUI thread while the cached QImages are not.
    for (HICON handle : {big, small}) {
        if (const std::vector<QImage>* images = IconImages(handle))
            for (const QImage& image : *images)
                icon.addPixmap(QPixmap::fromImage(image));
    }
    return icon;
}

} // namespace afx::detail
