#include "shell/placeholder_server_bar.h"

#include <QHBoxLayout>
#include <QToolButton>
#include <QVBoxLayout>

#include "shell/app_layout.h"
#include "shell/brand_mark.h"
#include "shell/compact_menu.h"
#include "shell/settings_menu.h"

using namespace Qt::StringLiterals;

namespace kvn {

PlaceholderServerBar::PlaceholderServerBar(
    const ServerBarParts &parts, const Catalogue &catalogue, QWidget *parent)
    : QWidget(parent)
{
    setObjectName(u"server-bar"_s);
    setAttribute(Qt::WA_StyledBackground);

    auto *hostRow = new QWidget(this);
    hostRow->setObjectName(u"server-bar-host-row"_s);
    hostRow->setMinimumHeight(28);

    m_compactMenu = new CompactMenu(parts.createSettingsPanelBody, catalogue, this);

    auto *row = new QHBoxLayout;
    row->setContentsMargins(16, 10, 12, 10);
    row->setSpacing(12);
    row->addWidget(new BrandMark(*parts.widthWatcher, this));
    row->addSpacing(8);
    row->addWidget(hostRow, 1);
    row->addWidget(parts.settingsMenu);
    row->addWidget(m_compactMenu->button());

    auto *layout = new QVBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->setSpacing(0);
    layout->addLayout(row);
    layout->addWidget(m_compactMenu->panel());

    m_compactMenu->attach(*parts.widthWatcher, parts.settingsMenu);
}

PlaceholderServerBar::~PlaceholderServerBar() = default;

} // namespace kvn
