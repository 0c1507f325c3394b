/*
 * Builds an error's debug text from a name table indexed by the enum value, so table and enum must
 * keep one order.
 */
#include "core/document/document_file_error.h"

#include "core/debug_text.h"

namespace orvel {

std::string DocumentFileError::debug_text() const {
  std::string text(kDocumentFileErrorNames[static_cast<std::size_t>(kind_)]);
  if (kind_ == DocumentFileErrorKind::InvalidFileExtension) {
    text += '(';
    text += debug_quoted(extension_);
    text += ')';
  }
  return text;
}

}  // namespace orvel
