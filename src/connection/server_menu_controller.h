#pragma once

#include <optional>

#include <QString>

class QWidget;

namespace kvn {

class Catalogue;
class ServerMenuState;
class ServersStore;
struct SavedEntry;

// What the rows of the saved-servers menu need from the menu that holds them. Levels count
// floating panels: 0 is the menu itself, 1 the flyout of one of its groups, and so on.
class ServerMenuController
{
public:
    virtual ~ServerMenuController() = default;

    virtual ServersStore &servers() = 0;
    virtual const Catalogue &catalogue() const = 0;
    virtual ServerMenuState &state() = 0;
    // True on devices without a mouse: groups expand inside the menu instead of flying out.
    virtual bool expandsGroupsInline() const = 0;

    virtual void openGroupFlyout(const QString &groupId, QWidget *row, int level) = 0;
    virtual void closeGroupFlyoutSoon(int level) = 0;
    virtual void keepGroupFlyout(int level) = 0;
    // Selects a saved host and closes the menu.
    virtual void chooseHost(const SavedEntry &entry) = 0;
};

} // namespace kvn
