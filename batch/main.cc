// id3sift-batch: scans files and directory trees in one process.
int main() { return 0; }
