#pragma once

#include "core/model/model.h"
#include "core/state/document_history.h"

namespace orvel {

// A document as a load or a create produces it: the model and its undo history.
struct DocumentState {
  model::Model model;
  DocumentHistory history;
};

}  // namespace orvel
