// The baseline of the start-up benchmark: a console program that does nothing,
// built with the launcher's flags, so the difference to runko.exe is the
// launcher's own start-up work.
int main() { return 0; }
