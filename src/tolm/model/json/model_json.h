// The model JSON: a whole Model (map, six stores with every slot version,
// Embedding, revision) as one compact JSON text, and back. The document and the
// stores are written and read in document.cpp, the records and geometry values
// in records.cpp and geometry.cpp (codec.h); a read model is checked as a
// commit would have checked it (load_checks.h).
#pragma once

#include <expected>
#include <string>
#include <string_view>

#include "tolm/model/errors.h"
#include "tolm/model/model.h"
#include "tolm/text/json_reader.h"

namespace tolm {

// The model's text. A NaN or an infinity anywhere in its geometry has no JSON
// form: the text would not read back, so writing fails instead.
std::expected<std::string, ModelQueryError> serialize_model(const Model& model);

// A new model from a text, with no transaction open, or the
// reader's message with its position ("... at line 1 column 2"). A text that
// reads but describes a model no commit would accept fails with "invalid
// model: " and the failed check's diagnostic form, at the end of the text.
std::expected<Model, ModelQueryError> deserialize_model(std::string_view text);
// The same, read as `steps` says: the general steps alone give the same model
// or the same error, more slowly.
std::expected<Model, ModelQueryError> deserialize_model(std::string_view text, text::JsonReader::Steps steps);

}  // namespace tolm
