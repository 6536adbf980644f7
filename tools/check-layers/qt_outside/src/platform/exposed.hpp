// A platform header that shows the toolkit to its users.
#include <QImage>
