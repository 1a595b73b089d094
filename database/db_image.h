#ifndef DATABASE_DB_IMAGE_H
#define DATABASE_DB_IMAGE_H

// The image of what a find loads, beside the database file (PATH.image):
// the label and path tables, the first filter's counts, every graph's bit
// index, the matcher's graphs of each way of loading them, and the graph
// names, laid out as the loaded structures hold them so that a find reads
// them in place through a read-only map of the file, without a step per
// graph. The image records the sum of the database it was made with and
// the size and CRC-32C of the dataset file, and is used only when both
// agree with what the find is given: the dataset's CRC then stands for the
// check of every graph against the index.
//
// Layout, in the byte order and word size of the machine that wrote it
// (which the header names, so that another machine refuses it): a header
// with its own CRC, a directory of sections, and the sections, each at a
// multiple of 64 bytes, each with a CRC of its own in the directory, so
// that a find sums only the sections it reads. Sections that hold the
// same bytes (the label matcher's graphs are often the default matcher's)
// are stored once and named twice.

#include <cstddef>
#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "TesseraLibrary/feature.h"
#include "database/db_checksum.h"
#include "database/graph_map.h"
#include "verification/argedit_map.h"
#include "verification/kind_method.h"

// The image file beside a database file.
std::string image_file_of(const std::string& db_path);

// What goes into an image besides the database's own maps.
struct image_sources {
  std::string dataset_path;
  unsigned int threads = 1;
};

// Writes the image of a built database into fd (a new, empty file): the
// maps as built, the sum of the database file written from them, and the
// matcher's graphs and names, read from one reading of the dataset (a way
// of loading that this reading refuses goes through its reader). The file
// is summed and written by sources.threads workers; its bytes are the same
// with any number. A way of loading that
// the dataset does not read into is left out, and a find that asks for it
// loads as without the image. False, with `why`, when a write fails.
bool write_db_image(int fd, const TesseraLibrary::feature_map& db_map, const graph_map& g_map,
                    const db_sum& db, const image_sources& sources, std::string& why);

// The same in two steps, so that everything but the database's sum can be
// made while the database file is being written: prepare() reads the
// dataset and lays the sections out from the maps (which must not change
// until write()), write() puts the sum in the header and writes the file
// into fd. False, with `why`, when a step fails; a failed prepare() leaves
// nothing to write.
class db_image_maker {
 public:
  db_image_maker(const TesseraLibrary::feature_map& db_map, const graph_map& g_map,
                 const image_sources& sources);
  ~db_image_maker();
  db_image_maker(const db_image_maker&) = delete;
  db_image_maker& operator=(const db_image_maker&) = delete;

  bool prepare(std::string& why);
  // Prepares first when prepare() was not called.
  bool write(int fd, const db_sum& db, std::string& why);

 private:
  struct state;
  const TesseraLibrary::feature_map& m_db_map;
  const graph_map& m_g_map;
  image_sources m_sources;
  std::unique_ptr<state> m_state;
};

// A mapped image, checked against the database pair and the dataset.
class db_image {
 public:
  db_image() = default;
  ~db_image();
  db_image(const db_image&) = delete;
  db_image& operator=(const db_image&) = delete;

  // Maps the image of db_path and checks it: its header, its sums, and its
  // records against the database's sum file and size and the dataset file.
  // False, with why_not naming the reason for the user, when it is not to
  // be used; `absent` is then true when there is no image file at all.
  bool open(const std::string& db_path, const std::string& dataset_path, std::string& why_not,
            bool& absent);

  // Fills the maps as db_load would for the method and kind, from the image
  // in place; the label and path tables are set as well. False, with
  // why_not, when the image lacks that way of loading or does not hold
  // together; the maps and tables are then as they were.
  bool load(TesseraLibrary::feature_map& db_map, graph_map& g_map, argedit_map& graphs,
            Method method, TesseraLibrary::Kind kind, std::string& why_not) const;

  // The graph names, when the image holds them.
  bool has_names() const { return m_has_names; }
  std::size_t graph_count() const { return m_graphs; }
  std::string graph_name(std::size_t id) const;

  // The mapped bytes, for tests.
  const unsigned char* data() const { return m_data; }
  std::size_t size() const { return m_size; }

 private:
  struct span {
    const unsigned char* at = nullptr;
    std::size_t size = 0;
  };
  span section(unsigned int id) const;
  // Whether section id matches its CRC (summed once, and only when asked).
  bool verified(unsigned int id) const;
  bool check_layout(std::string& why_not);
  void unmap();

  int m_fd = -1;  // the mapped file, for summing sections without touching the map
  mutable std::vector<bool> m_checked;
  const unsigned char* m_data = nullptr;
  std::size_t m_size = 0;
  std::size_t m_graphs = 0;
  int m_max_size = 0;
  uint32_t m_forms = 0;
  bool m_has_names = false;
  std::vector<span> m_sections;
  const uint64_t* m_name_offsets = nullptr;
  const char* m_names = nullptr;
  std::size_t m_names_size = 0;
};

namespace image_hooks {
// For tests: whether open() checks the image's CRCs (it does unless told
// otherwise), so that the checks of the layout can be shown alone.
void set_image_crc_check(bool on);
// For tests: the size of the blocks the image is written in (0: the
// default), so that small files are cut into many blocks too.
void set_image_write_block(std::size_t bytes);
// For tests: where the header's fields that name the machine and the
// format lie, and where the first section (the tables, which every load
// reads) starts.
std::size_t image_byte_order_offset();
std::size_t image_word_size_offset();
std::size_t image_version_offset();
std::size_t image_first_section_offset();
// For tests: rewrites the header's CRC after a test changed the header.
void reseal_image_header(unsigned char* header);
// For fuzzing: gives a header of `size` bytes of image the records of the
// database and dataset of another image's header, and that size as its own.
void adopt_image_records(unsigned char* header, std::size_t size, const unsigned char* from);
// The size of the header and directory.
std::size_t image_header_size();
}  // namespace image_hooks

#endif
