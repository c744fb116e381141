/* The ordered, parallel tree walk behind the batch floors (see walk.h).
 *
 * Every directory is a node. Scanning a node reads all its entries with
 * getdents64 into the thread's buffer, keeps and classifies them, sorts
 * them, makes a child node for each subdirectory (pushed on the shared
 * stack, first child on top, so the workers go depth first like the
 * output), and visits its files into the node's record buffer. The main
 * thread writes the tree depth first: a node's records up to its first
 * child, the child's whole subtree, the next records, and so on, freeing
 * each node once written (or once the stack lets go of it, which may hold
 * it after the main thread took it itself). */
#define _GNU_SOURCE
#include "walk.h"

#include <dirent.h>
#include <errno.h>
#include <fcntl.h>
#include <limits.h>
#include <malloc.h>
#include <pthread.h>
#include <stdatomic.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>
#include <strings.h>
#include <sys/stat.h>
#include <unistd.h>

enum { kQueued, kTaken, kDone };
enum { kFile, kDir };
enum { kOutSize = 65536, kMaxPath = 4096 };

struct node {
  char* path;
  size_t path_len;
  _Atomic int state;
  _Atomic int refs; /* the tree's, and the stack's while it holds the node */
  char* out; /* the records of this directory's files, in order */
  size_t nfiles;
  size_t* file_end; /* file_end[k]: end of record k in out */
  size_t nchildren;
  struct node** children;
  size_t* files_before; /* files_before[i]: records that come before child i */
};

struct entry {
  const char* name;
  unsigned short len;
  unsigned char kind;
};

/* One per thread: the directory buffer, the entries, a path, the data. */
struct scratch {
  char* dents;
  size_t dents_cap;
  struct entry* entries;
  size_t entries_cap;
  char path[kMaxPath + NAME_MAX + 2];
  unsigned char data[WALK_DATA_SIZE];
};

static struct {
  walk_visit_fn visit;
  int parallel;
  /* The stack of directories not yet taken. */
  pthread_mutex_t stack_mu;
  pthread_cond_t stack_cv;
  struct node** stack;
  size_t stack_len, stack_cap;
  int quit;
  /* The main thread waits here for the node it must write next. */
  pthread_mutex_t done_mu;
  pthread_cond_t done_cv;
  struct node* _Atomic waiting;
  _Atomic int failed;
  /* Output. */
  char out[kOutSize];
  size_t out_len;
} g = {
    .stack_mu = PTHREAD_MUTEX_INITIALIZER,
    .stack_cv = PTHREAD_COND_INITIALIZER,
    .done_mu = PTHREAD_MUTEX_INITIALIZER,
    .done_cv = PTHREAD_COND_INITIALIZER,
};

static void* checked_malloc(size_t n) {
  void* p = malloc(n ? n : 1);
  if (p == NULL) {
    fputs("walk: out of memory\n", stderr);
    exit(1);
  }
  return p;
}

static void* checked_realloc(void* p, size_t n) {
  p = realloc(p, n ? n : 1);
  if (p == NULL) {
    fputs("walk: out of memory\n", stderr);
    exit(1);
  }
  return p;
}

static struct node* new_node(const char* path, size_t path_len) {
  struct node* n = checked_malloc(sizeof *n);
  memset(n, 0, sizeof *n);
  n->path = checked_malloc(path_len + 1);
  memcpy(n->path, path, path_len);
  n->path[path_len] = '\0';
  n->path_len = path_len;
  atomic_init(&n->state, kQueued);
  atomic_init(&n->refs, 1);
  return n;
}

static void unref(struct node* n) {
  if (atomic_fetch_sub(&n->refs, 1) != 1) return;
  free(n->path);
  free(n->out);
  free(n->file_end);
  free(n->children);
  free(n->files_before);
  free(n);
}

static int is_mp3(const char* name, size_t len) {
  return len >= 4 && strcasecmp(name + len - 4, ".mp3") == 0;
}

static int by_name(const void* a, const void* b) {
  return strcmp(((const struct entry*)a)->name, ((const struct entry*)b)->name);
}

static void push_children(struct node* n) {
  if (n->nchildren == 0) return;
  pthread_mutex_lock(&g.stack_mu);
  if (g.stack_len + n->nchildren > g.stack_cap) {
    g.stack_cap = 2 * (g.stack_len + n->nchildren) + 64;
    g.stack = checked_realloc(g.stack, g.stack_cap * sizeof *g.stack);
  }
  for (size_t i = n->nchildren; i-- > 0;) {
    atomic_fetch_add(&n->children[i]->refs, 1);
    g.stack[g.stack_len++] = n->children[i];
  }
  if (n->nchildren == 1) {
    pthread_cond_signal(&g.stack_cv);
  } else {
    pthread_cond_broadcast(&g.stack_cv);
  }
  pthread_mutex_unlock(&g.stack_mu);
}

static void mark_done(struct node* n) {
  atomic_store(&n->state, kDone);
  if (atomic_load(&g.waiting) == n) {
    pthread_mutex_lock(&g.done_mu);
    pthread_cond_signal(&g.done_cv);
    pthread_mutex_unlock(&g.done_mu);
  }
}

/* Makes the node's child list and record buffer from its kept, sorted
 * entries, pushes the children, then visits the files. dirfd is the
 * directory that the file names are relative to. */
static void fill_node(struct node* n, int dirfd, struct entry* entries, size_t count,
                      struct scratch* s) {
  size_t nfiles = 0, ndirs = 0;
  for (size_t i = 0; i < count; ++i) (entries[i].kind == kDir ? ++ndirs : ++nfiles);
  n->children = checked_malloc(ndirs * sizeof *n->children);
  n->files_before = checked_malloc(ndirs * sizeof *n->files_before);
  n->file_end = checked_malloc(nfiles * sizeof *n->file_end);
  size_t out_cap = 0;
  for (size_t i = 0; i < count; ++i) {
    const struct entry* e = &entries[i];
    const size_t len = dirfd == AT_FDCWD ? e->len : n->path_len + 1 + e->len;
    if (e->kind == kDir) {
      if (dirfd == AT_FDCWD) {
        memcpy(s->path, e->name, e->len);
      } else {
        memcpy(s->path, n->path, n->path_len);
        s->path[n->path_len] = '/';
        memcpy(s->path + n->path_len + 1, e->name, e->len);
      }
      n->files_before[n->nchildren] = n->nfiles;
      n->children[n->nchildren++] = new_node(s->path, len);
    } else {
      out_cap += WALK_RECORD_SIZE + len;
      ++n->nfiles;
    }
  }
  if (g.parallel) push_children(n);

  n->out = checked_malloc(out_cap);
  size_t at = 0, k = 0;
  for (size_t i = 0; i < count; ++i) {
    const struct entry* e = &entries[i];
    if (e->kind != kFile) continue;
    size_t len;
    if (dirfd == AT_FDCWD) {
      memcpy(s->path, e->name, e->len);
      len = e->len;
    } else {
      memcpy(s->path, n->path, n->path_len);
      s->path[n->path_len] = '/';
      memcpy(s->path + n->path_len + 1, e->name, e->len);
      len = n->path_len + 1 + e->len;
    }
    s->path[len] = '\0';
    at += g.visit(dirfd, e->name, s->path, len, n->out + at, s->data);
    n->file_end[k++] = at;
  }
}

static struct entry* entry_slot(struct scratch* s, size_t count) {
  if (count == s->entries_cap) {
    s->entries_cap = s->entries_cap ? 2 * s->entries_cap : 256;
    s->entries = checked_realloc(s->entries, s->entries_cap * sizeof *s->entries);
  }
  return &s->entries[count];
}

static void scan(struct node* n, struct scratch* s) {
  int fd = open(n->path, O_RDONLY | O_DIRECTORY | O_CLOEXEC);
  if (fd < 0) {
    fprintf(stderr, "walk: %s: %s\n", n->path, strerror(errno));
    atomic_store(&g.failed, 1);
    mark_done(n);
    return;
  }
  /* All entries first: the names stay in s->dents while the node is made. */
  size_t used = 0;
  for (;;) {
    if (s->dents_cap - used < 32768) {
      s->dents_cap = s->dents_cap ? 2 * s->dents_cap : 65536;
      s->dents = checked_realloc(s->dents, s->dents_cap);
    }
    ssize_t got = getdents64(fd, s->dents + used, s->dents_cap - used);
    if (got < 0) {
      fprintf(stderr, "walk: %s: %s\n", n->path, strerror(errno));
      atomic_store(&g.failed, 1);
      break;
    }
    if (got == 0) break;
    used += (size_t)got;
  }
  size_t count = 0;
  for (size_t at = 0; at < used;) {
    struct dirent64* d = (struct dirent64*)(s->dents + at);
    at += d->d_reclen;
    const char* name = d->d_name;
    if (name[0] == '.') continue;
    const size_t len = strlen(name);
    if (n->path_len + 1 + len > kMaxPath) continue;
    int kind = -1;
    struct stat st;
    switch (d->d_type) {
      case DT_DIR: kind = kDir; break;
      case DT_REG: kind = is_mp3(name, len) ? kFile : -1; break;
      case DT_LNK:
        if (is_mp3(name, len) && fstatat(fd, name, &st, 0) == 0 && S_ISREG(st.st_mode)) kind = kFile;
        break;
      case DT_UNKNOWN:
        if (fstatat(fd, name, &st, AT_SYMLINK_NOFOLLOW) != 0) break;
        if (S_ISDIR(st.st_mode)) {
          kind = kDir;
        } else if (is_mp3(name, len)) {
          if (S_ISLNK(st.st_mode) && fstatat(fd, name, &st, 0) != 0) break;
          if (S_ISREG(st.st_mode)) kind = kFile;
        }
        break;
      default: break;
    }
    if (kind < 0) continue;
    struct entry* e = entry_slot(s, count++);
    e->name = name;
    e->len = (unsigned short)len;
    e->kind = (unsigned char)kind;
  }
  qsort(s->entries, count, sizeof *s->entries, by_name);
  fill_node(n, fd, s->entries, count, s);
  close(fd);
  mark_done(n);
}

/* The PATHs: directories become children, anything else is a file. */
static struct node* scan_roots(char** paths, int count, struct scratch* s) {
  struct node* root = new_node("", 0);
  struct entry* entries = checked_malloc((size_t)count * sizeof *entries);
  size_t kept = 0;
  for (int i = 0; i < count; ++i) {
    size_t len = strlen(paths[i]);
    while (len > 1 && paths[i][len - 1] == '/') paths[i][--len] = '\0';
    struct stat st;
    if (stat(paths[i], &st) != 0) {
      fprintf(stderr, "walk: %s: %s\n", paths[i], strerror(errno));
      atomic_store(&g.failed, 1);
      continue;
    }
    if (len > kMaxPath) continue;
    entries[kept].name = paths[i];
    entries[kept].len = (unsigned short)len;
    entries[kept].kind = S_ISDIR(st.st_mode) ? kDir : kFile;
    ++kept;
  }
  fill_node(root, AT_FDCWD, entries, kept, s);
  free(entries);
  atomic_store(&root->state, kDone);
  return root;
}

static struct scratch* new_scratch(void) {
  struct scratch* s = checked_malloc(sizeof *s);
  memset(s, 0, offsetof(struct scratch, path));
  return s;
}

static void free_scratch(struct scratch* s) {
  free(s->dents);
  free(s->entries);
  free(s);
}

/* Takes the top of the stack; blocks when told to and it is empty. */
static struct node* pop(int block) {
  struct node* n = NULL;
  pthread_mutex_lock(&g.stack_mu);
  while (block && g.stack_len == 0 && !g.quit) pthread_cond_wait(&g.stack_cv, &g.stack_mu);
  if (g.stack_len > 0) n = g.stack[--g.stack_len];
  pthread_mutex_unlock(&g.stack_mu);
  return n;
}

static int take(struct node* n) {
  int queued = kQueued;
  return atomic_compare_exchange_strong(&n->state, &queued, kTaken);
}

static void* worker(void* arg) {
  (void)arg;
  struct scratch* s = new_scratch();
  for (;;) {
    struct node* n = pop(1);
    if (n == NULL) break; /* quit */
    if (take(n)) scan(n, s);
    unref(n);
  }
  free_scratch(s);
  return NULL;
}

static void flush(void) {
  size_t at = 0;
  while (at < g.out_len) {
    ssize_t put = write(STDOUT_FILENO, g.out + at, g.out_len - at);
    if (put < 0 && errno == EINTR) continue;
    if (put <= 0) {
      if (!atomic_exchange(&g.failed, 1)) perror("walk: standard output");
      break;
    }
    at += (size_t)put;
  }
  g.out_len = 0;
}

static void put(const char* bytes, size_t n) {
  if (g.out_len + n > kOutSize) {
    flush();
    if (n >= kOutSize) { /* too big to buffer: straight out */
      while (n > 0) {
        ssize_t wrote = write(STDOUT_FILENO, bytes, n);
        if (wrote < 0 && errno == EINTR) continue;
        if (wrote <= 0) {
          if (!atomic_exchange(&g.failed, 1)) perror("walk: standard output");
          return;
        }
        bytes += wrote;
        n -= (size_t)wrote;
      }
      return;
    }
  }
  if (n == 0) return;
  memcpy(g.out + g.out_len, bytes, n);
  g.out_len += n;
}

/* Returns once n is scanned: scans it here when nobody has taken it, else
 * helps with other directories, else waits. */
static void wait_done(struct node* n, struct scratch* s) {
  for (;;) {
    if (atomic_load(&n->state) == kDone) return;
    if (take(n)) {
      scan(n, s);
      return;
    }
    struct node* other = g.parallel ? pop(0) : NULL;
    if (other == NULL) break;
    if (take(other)) scan(other, s);
    unref(other);
  }
  atomic_store(&g.waiting, n);
  pthread_mutex_lock(&g.done_mu);
  while (atomic_load(&n->state) != kDone) pthread_cond_wait(&g.done_cv, &g.done_mu);
  pthread_mutex_unlock(&g.done_mu);
  atomic_store(&g.waiting, NULL);
}

static void emit(struct node* n, struct scratch* s) {
  wait_done(n, s);
  size_t at = 0;
  for (size_t i = 0; i < n->nchildren; ++i) {
    const size_t before = n->files_before[i];
    const size_t end = before ? n->file_end[before - 1] : 0;
    put(n->out + at, end - at);
    at = end;
    emit(n->children[i], s);
  }
  put(n->out + at, n->nfiles ? n->file_end[n->nfiles - 1] - at : 0);
  unref(n);
}

int walk_run(int threads, char** paths, int count, walk_visit_fn visit) {
  g.visit = visit;
  g.parallel = threads > 1;
  /* Nodes are made on one thread and freed on another: without this, each
   * thread's arena keeps giving pages back (madvise) and taking them again,
   * and every give-back is a TLB shootdown across all the CPUs. */
  mallopt(M_TRIM_THRESHOLD, 64 << 20);
  mallopt(M_MMAP_THRESHOLD, 64 << 20);
  struct scratch* s = new_scratch();
  struct node* root = scan_roots(paths, count, s);
  if (g.parallel) push_children(root);

  pthread_t* workers = checked_malloc((size_t)(threads > 1 ? threads - 1 : 0) * sizeof *workers);
  int started = 0;
  for (int t = 1; t < threads; ++t) {
    if (pthread_create(&workers[started], NULL, worker, NULL) != 0) break;
    ++started;
  }
  emit(root, s);
  flush();

  pthread_mutex_lock(&g.stack_mu);
  g.quit = 1;
  pthread_cond_broadcast(&g.stack_cv);
  pthread_mutex_unlock(&g.stack_mu);
  for (int t = 0; t < started; ++t) pthread_join(workers[t], NULL);
  free(workers);
  free(g.stack);
  free_scratch(s);
  return atomic_load(&g.failed) ? 1 : 0;
}

size_t walk_record(char* out, const char* path, size_t path_len, uint32_t a, uint32_t b) {
  static const char head[] = "ID3v2 (2.4) tag info for ";
  static const char body[] =
      "\n(Date)   TDRC = 2019\n(Date)   TYER = noDate\n(Album)  TALB = Best Of\n"
      "(Title)  TIT2 = My Song\n(Artist) TPE1 = The Band\n(TSSE)   TSSE = Lavf58.29.100\n"
      "(APIC)   APIC = noAPIC\n(TXXX)1/1TXXX = ";
  size_t at = 0;
  memcpy(out + at, head, sizeof head - 1);
  at += sizeof head - 1;
  memcpy(out + at, path, path_len);
  at += path_len;
  memcpy(out + at, body, sizeof body - 1);
  at += sizeof body - 1;
  for (int k = 0; k < 8; ++k) out[at++] = "0123456789abcdef"[(a >> (28 - 4 * k)) & 0xF];
  out[at++] = ' ';
  for (int k = 0; k < 8; ++k) out[at++] = "0123456789abcdef"[(b >> (28 - 4 * k)) & 0xF];
  /* Padded with spaces to the record size; a report ends in an empty line. */
  while (at < WALK_RECORD_SIZE - 2) out[at++] = ' ';
  out[at++] = '\n';
  out[at++] = '\n';
  return at;
}

int walk_main(const char* program, int argc, char** argv, walk_visit_fn visit) {
  int threads = 1;
  int a = 1;
  for (; a < argc && argv[a][0] == '-' && argv[a][1] != '\0'; ++a) {
    if (strcmp(argv[a], "--") == 0) {
      ++a;
      break;
    }
    char* end = NULL;
    if (strcmp(argv[a], "-j") == 0 && a + 1 < argc) {
      threads = (int)strtol(argv[++a], &end, 10);
    } else if (strncmp(argv[a], "-j", 2) == 0) {
      threads = (int)strtol(argv[a] + 2, &end, 10);
    }
    if (end == NULL || *end != '\0' || threads < 1 || threads > 1024) {
      fprintf(stderr, "usage: %s [-j THREADS] PATH...\n", program);
      return 2;
    }
  }
  if (a >= argc) {
    fprintf(stderr, "usage: %s [-j THREADS] PATH...\n", program);
    return 2;
  }
  return walk_run(threads, argv + a, argc - a, visit);
}
