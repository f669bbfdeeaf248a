#include "ui/ParvelloAppDelegate.h"

void ParvelloAppDelegate::remove() {}
