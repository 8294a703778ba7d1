// SPDX-License-Identifier: GPL-3.0-or-later
#include "ui/ClassicStyle.h"

#include <QIconEngine>
#include <QImageReader>
#include <QPointer>

namespace {
// An icon of the style's that is asked of the style the first time it is
// needed, and from then on is that icon.
class LaterStandardIcon final : public QIconEngine
{
public:
    LaterStandardIcon(QStyle *style, QStyle::StandardPixmap which) : m_style(style), m_which(which) {}

    void paint(QPainter *painter, const QRect &rect, QIcon::Mode mode, QIcon::State state) override
    {
        real().paint(painter, rect, Qt::AlignCenter, mode, state);
    }
    QSize actualSize(const QSize &size, QIcon::Mode mode, QIcon::State state) override
    {
        return real().actualSize(size, mode, state);
    }
    QPixmap pixmap(const QSize &size, QIcon::Mode mode, QIcon::State state) override
    {
        return real().pixmap(size, 1.0, mode, state);
    }
    QPixmap scaledPixmap(const QSize &size, QIcon::Mode mode, QIcon::State state, qreal scale) override
    {
        return real().pixmap(size / scale, scale, mode, state);
    }
    QList<QSize> availableSizes(QIcon::Mode mode, QIcon::State state) override
    {
        return real().availableSizes(mode, state);
    }
    bool isNull() override { return real().isNull(); }
    QString iconName() override { return real().name(); }
    QString key() const override { return QStringLiteral("LaterStandardIcon"); }
    QIconEngine *clone() const override { return new LaterStandardIcon(*this); }

private:
    const QIcon &real()
    {
        if (!m_asked) {
            m_asked = true;
            if (m_style)
                m_icon = m_style->standardIcon(m_which);
        }
        return m_icon;
    }

    QPointer<QStyle> m_style;
    QStyle::StandardPixmap m_which;
    bool m_asked = false;
    QIcon m_icon;
};
} // namespace

TClassicStyle::TClassicStyle(QStyle *drawing) : QProxyStyle(drawing) {}

QIcon TClassicStyle::standardIcon(StandardPixmap which, const QStyleOption *option, const QWidget *widget) const
{
    // The menu bar asks with no option; its widget only says which screen,
    // and the arrow is the same on every one.
    if (which == SP_ToolBarHorizontalExtensionButton && option == nullptr)
        return QIcon(new LaterStandardIcon(baseStyle(), which));
    return QProxyStyle::standardIcon(which, option, widget);
}

QPixmap ReadPng(const QString &path)
{
    QImageReader reader(path, "png");
    reader.setAutoDetectImageFormat(false);
    return QPixmap::fromImage(reader.read());
}
