// Exports nothing: the launcher opens the main class's package to the runtime module.
module test.app {
}
