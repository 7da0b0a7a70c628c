#pragma once

#include "results/results_services.h"

class QWidget;

namespace kvn {

class DirectQueryStore;

// The answer area of the Direct query tab: a ResultsViewer fed from the store's last answer (its
// hits when the answer holds a hits list, else only the whole response), the error and the busy
// flag. The collapsed hits are the viewer's own and are forgotten with every new answer.
QWidget *createDirectResults(DirectQueryStore &store, ResultsServices services, QWidget *parent);

} // namespace kvn
