/*
 * Builds a footer holding a single link-styled button, centred by equal stretches on both sides,
 * whose click opens the website address in the system browser.
 */
#include "shell/app_footer.h"

#include <QHBoxLayout>
#include <QPushButton>

#include "platform/platform_context.h"
#include "shell/settings_panel_body.h"
#include "widgets/style_class.h"

using namespace Qt::StringLiterals;

namespace kvn {

AppFooter::AppFooter(QWidget *parent)
    : QWidget(parent)
    , m_link(new QPushButton(websiteHost(), this))
{
    setObjectName(u"app-footer"_s);
    setAttribute(Qt::WA_StyledBackground);
    m_link->setObjectName(u"footer-website-link"_s);
    m_link->setToolTip(websiteHost());
    m_link->setCursor(Qt::PointingHandCursor);
    setStyleClass(m_link, u"link"_s);
    // The lambda captures nothing and reads websiteUrl() anew at each click.
    connect(m_link, &QPushButton::clicked, this, [] { openExternalLink(websiteUrl()); });

    auto *layout = new QHBoxLayout(this);
    layout->setContentsMargins(16, 6, 16, 6);
    layout->addStretch(1);
    layout->addWidget(m_link);
    layout->addStretch(1);
}

AppFooter::~AppFooter() = default;

} // namespace kvn
