tag{1 1 0 1 0 0 0
text{3
abc}}
action{1:bare line feeds}
session{x}
