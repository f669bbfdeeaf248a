#pragma once

// Makes silent source files.
class SilenceGenerator {
};
