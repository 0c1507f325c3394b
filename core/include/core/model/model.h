#pragma once

// The document model: every persisted record, in declaration (= written) order.

#include <tuple>
#include <vector>

#include "core/model/canvas.h"
#include "core/model/domain.h"
#include "core/model/enums.h"
#include "core/model/export_profile.h"
#include "core/model/panel.h"
#include "core/model/reference.h"
#include "core/model/surface.h"
#include "core/model/texture_set.h"
#include "core/model/values.h"
#include "record/schema.h"

namespace orvel::model {

// The whole document; also the whole content of the history record "model".
struct Model {
  static constexpr std::string_view record_name = "Model";

  DomainContainer domains;
  std::vector<TextureSet> texture_sets;
  SurfaceContainer surfaces;
  PanelLayout layout;
  ReferencesContainer references;
  ExportProfile export_profile;

  Model() = default;
  // For readers: tracked values inside get their ids as they are read.
  explicit Model(DeferIds) : domains(DeferIds{}), layout(DeferIds{}) {}

  static constexpr auto fields() {
    return std::tuple{field("domains", &Model::domains), field("texture_sets", &Model::texture_sets),
                      field("surfaces", &Model::surfaces), field("layout", &Model::layout),
                      field("references", &Model::references),
                      field("export_profile", &Model::export_profile)};
  }
  friend bool operator==(const Model&, const Model&) = default;
};

// Root record of a document file.
struct Document {
  static constexpr std::string_view record_name = "Document";

  Model model;

  Document() = default;
  explicit Document(Model m) : model(std::move(m)) {}
  explicit Document(DeferIds) : model(DeferIds{}) {}

  static constexpr auto fields() { return std::tuple{field("model", &Document::model)}; }
  friend bool operator==(const Document&, const Document&) = default;
};

}  // namespace orvel::model
