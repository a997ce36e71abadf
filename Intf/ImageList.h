#pragma once
/// \brief A list of equally sized pictures addressed by index (the shared ilMain and the toolbar's pictures).
#include <QIcon>
#include <QPixmap>
#include <QSize>
#include <QVector>

#include "VarnholtIntfExport.h"

class VARNHOLTINTF_EXPORT TImageList
{
public:
    explicit TImageList(QSize imageSize = QSize(16, 16));
    ~TImageList();

    int Count() const { return int(m_images.size()); }
    QSize ImageSize() const { return m_size; }
    QPixmap Pixmap(int index) const;   ///< null pixmap when out of range
    QIcon Icon(int index) const;       ///< null icon when out of range
    void Add(const QPixmap &image);
    void Clear() { m_images.clear(); }

    /// Replaces the images with those of a horizontal strip (PNG) cut into ImageSize() tiles.
    /// False, and the list left empty, when the file cannot be read as a picture.
    bool LoadStrip(const QString &filePath);

private:
    QSize m_size;
    QVector<QPixmap> m_images;
};
