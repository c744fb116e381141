// TreeOptions and TreeEntry: values whose contents (lib/public_contents.h)
// sit behind one pointer. A TreeOptions owns its settings (copies copy
// them; a moved-from one reads as the defaults); a TreeEntry's fields are
// immutable and shared, and an empty entry reads as a file with no path.
#include "lib/public_contents.h"

namespace id3sift {
namespace {

// Gives a null pointer, as a default-constructed or moved-from TreeEntry holds, one shared empty
// object to read, so that no getter has to test for it. Since building that object cannot throw,
// the noexcept getters may call this. The reference into real fields lasts only while some entry
// still shares them.
const lib::TreeEntryFields& fieldsOf(const std::shared_ptr<const lib::TreeEntryFields>& fields) {
  static const lib::TreeEntryFields empty;  // allocates nothing
  return fields ? *fields : empty;
}

}  // namespace

TreeOptions::TreeOptions() : settings_(std::make_unique<lib::TreeOptionsSettings>()) {}
// Goes through other.read() and not other.settings_, so copying a moved-from object yields fresh
// defaults instead of dereferencing null.
TreeOptions::TreeOptions(const TreeOptions& other)
    : settings_(std::make_unique<lib::TreeOptionsSettings>(other.read())) {}
// Leaves other with a null settings_, which read() and write() both accept. Giving it new defaults
// here would allocate and could throw.
TreeOptions::TreeOptions(TreeOptions&& other) noexcept : settings_(std::move(other.settings_)) {}
TreeOptions& TreeOptions::operator=(const TreeOptions& other) {
  // The new settings are complete before the old ones are released, so a failed allocation leaves
  // this object as it was.
  if (this != &other) settings_ = std::make_unique<lib::TreeOptionsSettings>(other.read());
  return *this;
}
TreeOptions& TreeOptions::operator=(TreeOptions&& other) noexcept {
  settings_ = std::move(other.settings_);
  return *this;
}
// Defaulted here because unique_ptr can delete the settings only where their type is complete.
TreeOptions::~TreeOptions() = default;

// Serves every getter without allocating, which lets them be noexcept.
const lib::TreeOptionsSettings& TreeOptions::read() const noexcept {
  static const lib::TreeOptionsSettings defaults;  // allocates nothing
  return settings_ ? *settings_ : defaults;
}

// Every setter comes through here. It allocates again after a move, so a setter can throw where a
// getter cannot.
lib::TreeOptionsSettings& TreeOptions::write() {
  if (!settings_) settings_ = std::make_unique<lib::TreeOptionsSettings>();
  return *settings_;
}

unsigned TreeOptions::jobs() const noexcept { return read().jobs; }
TreeOptions& TreeOptions::setJobs(unsigned jobs) {
  // Stored as given: scanTree turns 0 into the number of available CPUs and caps larger values at
  // tree::kMaxJobs.
  write().jobs = jobs;
  return *this;
}
bool TreeOptions::allFiles() const noexcept { return read().run.allFiles; }
TreeOptions& TreeOptions::setAllFiles(bool allFiles) {
  write().run.allFiles = allFiles;
  return *this;
}
bool TreeOptions::hidden() const noexcept { return read().run.hidden; }
TreeOptions& TreeOptions::setHidden(bool hidden) {
  write().run.hidden = hidden;
  return *this;
}
bool TreeOptions::follow() const noexcept { return read().run.follow; }
TreeOptions& TreeOptions::setFollow(bool follow) {
  write().run.follow = follow;
  return *this;
}
bool TreeOptions::oneFileSystem() const noexcept { return read().run.oneFileSystem; }
TreeOptions& TreeOptions::setOneFileSystem(bool oneFileSystem) {
  write().run.oneFileSystem = oneFileSystem;
  return *this;
}
int TreeOptions::maxDepth() const noexcept { return read().run.maxDepth; }
TreeOptions& TreeOptions::setMaxDepth(int maxDepth) {
  // No range check here: the default is -1, and -2 is stored too but makes scanTree throw an Error
  // of Failure::Options.
  write().run.maxDepth = maxDepth;
  return *this;
}
// The reference is into this object's settings, so adding an extension may move the strings, and
// assigning to the options replaces the whole vector.
const std::vector<std::string>& TreeOptions::extensions() const noexcept { return read().run.extensions; }
TreeOptions& TreeOptions::addExtension(std::string extension) {
  write().run.extensions.push_back(std::move(extension));
  return *this;
}
const std::vector<std::string>& TreeOptions::excludes() const noexcept { return read().run.excludes; }
TreeOptions& TreeOptions::addExclude(std::string glob) {
  // Appends, so repeated calls add up in order. A glob such as ".." is accepted here and refused
  // by scanTree.
  write().run.excludes.push_back(std::move(glob));
  return *this;
}
bool TreeOptions::parse() const noexcept { return read().run.mode == tree::Mode::Parse; }
TreeOptions& TreeOptions::setParse(bool parse) {
  write().run.mode = parse ? tree::Mode::Parse : tree::Mode::Scan;
  return *this;
}
const std::string& TreeOptions::index() const noexcept { return read().run.indexPath; }
TreeOptions& TreeOptions::setIndex(std::string index) {
  write().run.indexPath = std::move(index);
  return *this;
}

TreeEntry::TreeEntry() = default;
// Copies share the same immutable fields and only raise a reference count, so a visitor can
// cheaply keep an entry after its call returns.
TreeEntry::TreeEntry(const TreeEntry&) noexcept = default;
TreeEntry::TreeEntry(TreeEntry&&) noexcept = default;
TreeEntry& TreeEntry::operator=(const TreeEntry&) noexcept = default;
TreeEntry& TreeEntry::operator=(TreeEntry&&) noexcept = default;
TreeEntry::~TreeEntry() = default;

const std::string& TreeEntry::path() const noexcept { return fieldsOf(fields_).path; }
const std::optional<Tags>& TreeEntry::tags() const noexcept { return fieldsOf(fields_).tags; }
const std::optional<Tag>& TreeEntry::tag() const noexcept { return fieldsOf(fields_).tag; }
Failure TreeEntry::failure() const noexcept { return fieldsOf(fields_).failure; }
const std::string& TreeEntry::error() const noexcept { return fieldsOf(fields_).error; }
const std::string& TreeEntry::reason() const noexcept { return fieldsOf(fields_).reason; }
int TreeEntry::errorNumber() const noexcept { return fieldsOf(fields_).errorNumber; }

}  // namespace id3sift
