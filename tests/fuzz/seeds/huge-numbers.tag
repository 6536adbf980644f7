tag{2147483646 1 0 10 1 2 3
text{1
a}}
tag{2147483647 1 0 10 1 2 3
text{1
b}}
tag{-2147483648 1 0 1e308 -2147483649 2147483648 3
p{1 2 9e99}
l{99999 -40000 1.5 1e300}
text{99999999999
c}}
level{2147483647 ffffffff 1ffffffff}
file{99999999999n{x}}
persp_angle{360}
clip_far{1e300}
perspective{-1e20}
action{2147483647:x}
action{-2147483648:y}
