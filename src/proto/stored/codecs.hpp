// Stored records: the records that the server keeps as JSON text (in its
// database, or receives whole as one text) are read straight from that text
// and written back compact, both from one field table per record, the
// `schema` of proto/json/schema.hpp. A field's place in the table is its place
// in the array form and in the written object. A field that a later version
// added is declared json::Default, so texts written before it still read.
//
// Reading is proto/stored/read.hpp, writing proto/stored/write.hpp. The two
// stay in separate headers because the JSON reader and the JSON writer cannot
// yet be included in one source file; a record's own header needs neither.
//
// This header names the codecs that stored fields may use beside those of
// proto/json/schema.hpp (read.hpp reads them, write.hpp writes them):
//
//   stored::TextSet     std::set<std::string>, an ordered set of texts: read
//                       from a JSON array of strings (a text given twice is
//                       held once), written in ascending byte order
//   stored::NumberKeys  std::map<std::uint64_t, V>: a JSON object whose keys
//                       are decimal digits, read with a repeated key keeping
//                       its last value, written in ascending number order
//
// Thread safety: declarations only.
#pragma once

namespace qev::json {
class Writer;
}  // namespace qev::json

namespace qev::stored {

struct TextSet;
struct NumberKeys;

}  // namespace qev::stored
