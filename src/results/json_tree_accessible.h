#pragma once

class QAccessibleInterface;
class QObject;
class QString;

namespace kvn {

class JsonTreeViewer;

// Assistive technology sees the tree as a tree of the lines in view; a branch line says whether
// it is expanded and offers the action that folds or unfolds it.
QAccessibleInterface *jsonTreeAccessibleFactory(const QString &className, QObject *object);
// The line interfaces handed out so far describe lines that moved: forget them.
void resetJsonTreeAccessibleLines(JsonTreeViewer *tree);
// Tells assistive technology about a line's fold state or the current line.
void notifyJsonTreeFolded(JsonTreeViewer *tree, int line);
void notifyJsonTreeCurrent(JsonTreeViewer *tree, int line);

} // namespace kvn
