#pragma once

#include "results/results_services.h"

class QWidget;

namespace kvn {

class ConstructorStore;

// The results area of the constructor tab: a ResultsViewer fed from the constructor store's last
// search (hits, total, time, response, error, busy, the chosen `_source` fields as table columns,
// the grid's column count and collapsed hits) and kept in step with it.
QWidget *createSearchResults(ConstructorStore &store, ResultsServices services, QWidget *parent);

} // namespace kvn
