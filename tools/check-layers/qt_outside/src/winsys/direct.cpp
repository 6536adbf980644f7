// The window layer drawing with the toolkit itself.
#include <QWidget>
