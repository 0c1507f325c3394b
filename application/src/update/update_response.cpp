// The update reply through nlohmann-json's SAX interface: its DOM parser would keep the last
// of two equal keys, and a field given twice must be an error here.
#include <nlohmann/json.hpp>

#include <fmt/format.h>

#include "application/update_check.h"

namespace orvel {
namespace {

// The numbers matter: they index kFieldNames and seen_, and they are the positions of the values
// when the reply is an array.
enum class Field : std::uint8_t { UpdateAvailable = 0, Version = 1, DownloadUrl = 2, Unknown = 3 };

constexpr std::string_view kFieldNames[] = {"update_available", "version", "download_url"};

// Collects the three fields from parser events. The reply may be an object or an array in field
// order, such as [true, "1.2.3", null]. Values nested deeper only move depth_ up and down, which
// is how the content of an unknown field is skipped. A callback that returns false stops the
// parse, with the reason left in error.
class ReplyReader final : public nlohmann::json_sax<nlohmann::json> {
 public:
  UpdateCheckResponse response;
  std::string error;

  bool null() override { return scalar(Kind::Null); }
  bool boolean(bool value) override {
    flag_ = value;
    return scalar(Kind::Boolean);
  }
  bool number_integer(number_integer_t) override { return scalar(Kind::Other); }
  bool number_unsigned(number_unsigned_t) override { return scalar(Kind::Other); }
  bool number_float(number_float_t, const string_t&) override { return scalar(Kind::Other); }
  bool string(string_t& value) override {
    // Borrowed from the parser for this one callback; take_value moves the text out before it
    // returns.
    text_ = &value;
    return scalar(Kind::String);
  }
  bool binary(binary_t&) override { return scalar(Kind::Other); }

  bool start_object(std::size_t) override { return open(Kind::Object); }
  bool start_array(std::size_t) override { return open(Kind::Array); }
  bool end_object() override { return close(); }
  bool end_array() override { return close(); }

  bool key(string_t& name) override {
    // Deeper keys belong to a skipped value and must not change field_.
    if (depth_ != 1) return true;
    field_ = Field::Unknown;
    for (std::size_t i = 0; i < 3; ++i)
      if (name == kFieldNames[i]) field_ = static_cast<Field>(i);
    // seen_ is set when a value arrives, so a second key with the same name is caught before its
    // value. Unknown names may repeat.
    if (field_ != Field::Unknown && seen_[static_cast<std::size_t>(field_)])
      return fail(fmt::format("duplicate field `{}`", name));
    return true;
  }

  bool parse_error(std::size_t, const std::string&, const nlohmann::detail::exception& e) override {
    // Keeps a reason that a callback has already given.
    if (error.empty()) error = e.what();
    return false;
  }

 private:
  enum class Kind : std::uint8_t { Null, Boolean, String, Object, Array, Other };

  bool fail(std::string text) {
    error = std::move(text);
    return false;
  }

  // The field the next top-level value fills; Unknown values are skipped.
  Field current_field() const {
    if (!top_is_array_) return field_;
    return element_ < 3 ? static_cast<Field>(element_) : Field::Unknown;
  }

  bool open(Kind kind) {
    if (depth_ == 0) {
      top_is_array_ = kind == Kind::Array;
      depth_ = 1;
      return true;
    }
    // A nested container is first a value of its parent: it is refused for a known field and let
    // through for an unknown one.
    if (depth_ == 1 && !take_value(kind)) return false;
    ++depth_;
    return true;
  }

  bool close() {
    --depth_;
    if (depth_ != 0) return true;
    // An array must have all three places, so [true, "1.2.3"] fails with length 2. An object may
    // omit download_url, which is why the loop below covers only the first two fields.
    if (top_is_array_ && element_ != 3)
      return fail(fmt::format("invalid length {}, expected an array of 3 values", element_));
    for (std::size_t i = 0; i < 2; ++i)
      if (!seen_[i]) return fail(fmt::format("missing field `{}`", kFieldNames[i]));
    return true;
  }

  bool scalar(Kind kind) {
    if (depth_ == 0) return fail("expected an object or an array");
    if (depth_ == 1) return take_value(kind);
    return true;
  }

  // A value at the top level of the object or array.
  bool take_value(Kind kind) {
    // Must be read before element_ is raised, since the position selects the field.
    const Field field = current_field();
    if (top_is_array_) {
      if (element_ >= 3) return fail("invalid length, expected an array of 3 values");
      ++element_;
    }
    if (field == Field::Unknown) return true;
    seen_[static_cast<std::size_t>(field)] = true;
    switch (field) {
      case Field::UpdateAvailable:
        if (kind != Kind::Boolean) return type_error(field, "a boolean");
        response.update_available = flag_;
        return true;
      case Field::Version:
        if (kind != Kind::String) return type_error(field, "a string");
        response.version = std::move(*text_);
        return true;
      case Field::DownloadUrl:
        if (kind == Kind::Null) {
          response.download_url.reset();
          return true;
        }
        if (kind != Kind::String) return type_error(field, "a string or null");
        response.download_url = std::move(*text_);
        return true;
      case Field::Unknown:
        break;
    }
    return true;
  }

  bool type_error(Field field, std::string_view expected) {
    return fail(fmt::format("invalid type for `{}`, expected {}", kFieldNames[static_cast<std::size_t>(field)],
                            expected));
  }

  // 0 outside the reply, 1 directly inside its outer object or array, more within nested values.
  int depth_ = 0;
  bool top_is_array_ = false;
  std::size_t element_ = 0;
  Field field_ = Field::Unknown;
  bool seen_[3] = {false, false, false};
  bool flag_ = false;
  string_t* text_ = nullptr;
};

}  // namespace

Result<UpdateCheckResponse, std::string> parse_update_response(std::string_view body) {
  ReplyReader reader;
  const bool ok = nlohmann::json::sax_parse(body.begin(), body.end(), &reader);
  if (!ok || !reader.error.empty()) {
    // Gives the caller some text when the parse failed without one.
    if (reader.error.empty()) reader.error = "malformed reply";
    return Err(std::move(reader.error));
  }
  return std::move(reader.response);
}

}  // namespace orvel
