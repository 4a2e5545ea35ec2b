// Does nothing: timing it under Wine measures Wine's own start and exit.
int main() { return 0; }
