#include "widgets/brand_mark.h"

#include <QHBoxLayout>
#include <QLabel>

#include "platform/build_config.h"
#include "widgets/brand.h"
#include "widgets/icons.h"
#include "widgets/window_width_watcher.h"

using namespace Qt::StringLiterals;

namespace kvn {

BrandMark::BrandMark(const WindowWidthWatcher &watcher, QWidget *parent)
    : QWidget(parent)
    , m_logo(new QLabel(this))
    // The product name is the one text that is never translated.
    , m_name(new QLabel(QStringLiteral(KORVANE_PRODUCT_NAME), this))
{
    setObjectName(u"brand"_s);
    m_logo->setObjectName(u"brand-logo"_s);
    m_logo->setFixedSize(28, 28);
    m_logo->setAccessibleName(QStringLiteral(KORVANE_PRODUCT_NAME));
    m_name->setObjectName(u"brand-name"_s);
    renderLogo();

    auto *layout = new QHBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->setSpacing(10);
    layout->addWidget(m_logo);
    layout->addWidget(m_name);

    m_name->setVisible(watcher.showsProductName());
    connect(&watcher, &WindowWidthWatcher::productNameVisibleChanged, m_name, &QLabel::setVisible);
}

BrandMark::~BrandMark() = default;

// Drawn again when shown, so a window moved to a screen of another density stays sharp.
void BrandMark::showEvent(QShowEvent *event)
{
    renderLogo();
    QWidget::showEvent(event);
}

void BrandMark::renderLogo()
{
    m_logo->setPixmap(icons::renderSvg(logoResource, m_logo->size(), devicePixelRatioF()));
}

} // namespace kvn
