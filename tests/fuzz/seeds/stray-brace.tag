tag{1 1 0 10 1 2 3
text{3
one}}
}
eye{5 6 7}
tag{2 1 0 10 1 2 3
text{3
two}}
}}{
tag{3 1 0 10 1 2 3
l{1 2 3 4}
text{5
three}}
ta