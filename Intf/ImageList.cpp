/*
 * Keeps equally sized pictures addressed by position, scaling single additions to the common size
 * and cutting a strip into tiles.
 */
#include "ImageList.h"

#include <QImage>

TImageList::TImageList(QSize imageSize) : m_size(imageSize) {}
TImageList::~TImageList() = default;

QPixmap TImageList::Pixmap(int index) const
{
    return index >= 0 && index < m_images.size() ? m_images.at(index) : QPixmap();
}

QIcon TImageList::Icon(int index) const
{
    const QPixmap p = Pixmap(index);
    return p.isNull() ? QIcon() : QIcon(p);
}

void TImageList::Add(const QPixmap &image)
{
    // Proportions are given up so that the picture fills m_size exactly.
    m_images.append(image.size() == m_size ? image : image.scaled(m_size, Qt::IgnoreAspectRatio, Qt::SmoothTransformation));
}

bool TImageList::LoadStrip(const QString &filePath)
{
    m_images.clear();
    QImage strip;
    if (!strip.load(filePath, "PNG") || strip.height() < m_size.height())
        return false;
    // Whole tiles only: a strip 40 wide cut at 16 gives 2 pictures.
    const int count = strip.width() / m_size.width();
    m_images.reserve(count);
    for (int i = 0; i < count; ++i)
        m_images.append(QPixmap::fromImage(strip.copy(i * m_size.width(), 0, m_size.width(), m_size.height())));
    return true;
}
