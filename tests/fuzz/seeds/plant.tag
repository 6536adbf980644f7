file{0n{piping.dgn}}
tag{1 1 0 1.5 0 50 10
p{20 70 10}
text{11
Valve V-100}}
tag{2 1 0 2.5 100 50 10
p{120 70 10}
text{11
Valve V-101}}
tag{3 1 1 3.5 200 50 10
p{220 70 10}
}
tag{4 1 0 4.5 300 50 10
p{320 70 10}
text{11
Valve V-103}}
action{2:Check the packing}
file{1n{equipment.dgn}}
tag{5 1 0 2 5 6 7
text{8
Pump P-1}}
