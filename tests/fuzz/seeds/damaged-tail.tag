target{1000 2000 300}
tag{1 1 0 45.5 1200 2100 310
p{1300 2100 400}
text{5
first}}
action{1:open}
tag{2 1 0 45.5 1200 2100 310
text{4000
half of a long text cut by a kill