/*
 * Holds the texts that id3sift-batch prints about itself, each sent to the caller's Output in one
 * write. Both functions only write: they return nothing and do not end the process, so the exit
 * status that the help describes is left to the caller.
 */
#include "batch/usage.h"

#include "version.h"

namespace id3sift::batch {

using io::Output;

// The text is kept by hand: nothing in it is derived from the code that reads the options, so a
// new option or another limit than 1 to 1024 for --jobs needs an edit here too. Descriptions and
// their continuation lines begin after 25 characters, which leaves two spaces after the longest
// entries, such as --one-file-system.
void printBatchHelp(Output& out) {
  // Adjacent literals join into a single argument, so no commas stand between them, and each line
  // needs its own \n or it runs into the next.
  out.write(
      "Usage: id3sift-batch [OPTION]... [PATH]...\n"
      "Print the main ID3v2 frames of every MP3 file under each PATH, in one process\n"
      "on all CPUs, in a fixed order. A directory is walked recursively; any other\n"
      "PATH is scanned whatever its name or type, whatever the options that choose\n"
      "what a walk takes. With no PATH and no -T, scan '.'.\n"
      "\n"
      "  -a, --all-files        scan every regular file, not only names ending in .mp3\n"
      "      --ext=EXT          scan the files whose names end in .EXT (any case) in\n"
      "                         place of .mp3; may be repeated\n"
      "      --hidden           also take names that begin with '.'\n"
      "      --exclude=GLOB     leave out the files and directories whose names match\n"
      "                         GLOB (or, for a GLOB with '/', whose paths below the\n"
      "                         PATH match it); may be repeated\n"
      "      --max-depth=N      go at most N levels below a PATH (1: only the entries\n"
      "                         of a directory PATH itself)\n"
      "  -x, --one-file-system  enter no directory on another file system than its PATH\n"
      "  -L, --follow           follow symbolic links to directories\n"
      "  -j, --jobs=N           scanning threads, 1 to 1024 (default: the CPUs available)\n"
      "  -f, --format=FORMAT    'report' (default) or 'jsonl', one JSON object per file\n"
      "      --parse            read each ID3v2 tag by its structure, as tag readers\n"
      "                         do, and give every frame's values (and ID3v1's)\n"
      "      --list             print the path of each file the walk would read, one\n"
      "                         per line, without opening any (not with --parse,\n"
      "                         --format or --index)\n"
      "  -T, --files-from=FILE  then the paths listed in FILE, one per line\n"
      "                         ('-' reads standard input)\n"
      "  -0, --null             --files-from entries end with NUL (find -print0), and\n"
      "                         so do the paths of --list\n"
      "      --index=FILE       keep an SQLite index of the scans in FILE, so that a\n"
      "                         later run reads only the files that changed\n"
      "      --changes          with --index: print only the files added, changed or\n"
      "                         removed since the index last saw them, each marked\n"
      "      --progress         show a status line on standard error\n"
      "      --no-progress      never show it (default: shown when standard error is\n"
      "                         a terminal and standard output is not)\n"
      "  -h, --help             show this help and exit\n"
      "  -v, --version          show the version and exit\n"
      "\n"
      "Exit status: 0 when every file met was scanned; 1 when a file or directory\n"
      "could not be opened, read or walked; 2 on a usage error, an unusable index,\n"
      "or when output cannot be written.\n");
}

// ID3SIFT_VERSION must expand to a string literal, as it is joined to its neighbours at compile
// time. The space between the closing quote and the name is needed: without it C++ reads the name
// as a literal suffix.
void printBatchVersion(Output& out) { out.write("id3sift-batch " ID3SIFT_VERSION "\n"); }

}  // namespace id3sift::batch
