/*
 * Lays out a provisional server bar. One row holds the brand mark, an empty host row that takes
 * the spare width, the settings menu and the compact menu button. The compact menu's panel sits
 * beneath that row. The width watcher lets the compact form hide the gear in favour of the compact
 * button.
 */
#include "shell/placeholder_server_bar.h"

#include <QHBoxLayout>
#include <QToolButton>
#include <QVBoxLayout>

#include "i18n/catalogue.h"
#include "shell/app_layout.h"
#include "shell/settings_menu.h"
#include "widgets/brand_mark.h"
#include "widgets/compact_menu.h"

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

    // The compact menu's button and panel are placed into this bar's layouts below.
    m_compactMenu = new CompactMenu(parts.createSettingsPanelBody, this);

    auto *row = new QHBoxLayout;
    row->setContentsMargins(16, 10, 12, 10);
    row->setSpacing(12);
    row->addWidget(new BrandMark(*parts.widthWatcher, this));
    row->addSpacing(8);
    // Stretch 1 gives the host row all spare width, which pushes the gear and the menu button to
    // the right edge.
    row->addWidget(hostRow, 1);
    row->addWidget(parts.settingsMenu);
    row->addWidget(m_compactMenu->button());

    auto *layout = new QVBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->setSpacing(0);
    layout->addLayout(row);
    layout->addWidget(m_compactMenu->panel());

    // Passing the settings menu as the gear lets the compact form hide it and show the button
    // instead.
    m_compactMenu->attach(*parts.widthWatcher, parts.settingsMenu);

    // The catalogue is captured by reference, so it must outlive this bar. The texts are the open,
    // close and menu labels of the compact menu.
    const auto retranslate = [this, &catalogue] {
        m_compactMenu->setTexts(
            { catalogue.t(u"header.openMenu"_s), catalogue.t(u"header.closeMenu"_s), catalogue.t(u"header.menu"_s) });
    };
    retranslate();
    // This bar is the context object, so the connection ends when the bar is destroyed.
    connect(&catalogue, &Catalogue::languageChanged, this, retranslate);
}

PlaceholderServerBar::~PlaceholderServerBar() = default;

} // namespace kvn
