file{0n{piping.dgn}}
level{0 0000ffff 00000001}
ortho{0}
eye{100 200 300}
target{0 0 0}
up{0 0 1}
clip_far{5000}
clip_near{10}
perspective{800}
persp_angle{60}
tag{1 1 0 1.5 0 50 10
p{20 70 10}
l{1 -2 3 4}
text{11
Valve V-100}}
action{1:Open slowly}
tag{2 1 1 2.5 100 50 10
text{7
old one}}
tag{2 1 0 2.5 100 50 12
text{7
new one}}
file{1n{equipment.dgn}}
file{1}
ortho{1}
tag{3 1 0 2 5 6 7
unknown{x y}
}
action{3:Check the
packing}
session{operator=anna
shift 2}
file{0}
tag{4 1 0 1 1 1 1
}
