#include "ui/ParvelloAppDelegate.h"

void ParvelloAppDelegate::splitCrop() {}
